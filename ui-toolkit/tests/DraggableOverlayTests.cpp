// The draggable overlay in a headless window: tables of drags, handles,
// the minimized tab and what reaches the caller's location binding.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableOverlay.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;

namespace draggable_overlay_tests {

// A 400 × 300 parent with a 100 × 60 overlay centred at (200, 150); with
// `handle`, the overlay's leftmost 20 points are its only handle. The
// location is view state; `writes` counts what the overlay wrote into it.
struct Screen {
    bool canMinimize;
    bool handle;
    std::shared_ptr<ui::Point> location;
    std::shared_ptr<int> writes;
    std::shared_ptr<std::function<void(ui::Point)>> outsideWrite;
    ui::LayoutDirection direction = ui::LayoutDirection::leftToRight;
    // Where the overlay is laid out (window points); measured, since a
    // minimised overlay is read by accessibility as its tab.
    std::shared_ptr<ui::Rect> drawn = std::make_shared<ui::Rect>();

    ui::View body(ui::ViewContext& ctx) const {
        auto state = ctx.state(ui::Point{200, 150});
        *location = *state;
        *outsideWrite = [state](ui::Point p) { state.set(p); };
        ui::Binding<ui::Point> binding([state] { return *state; },
                                       [state, w = writes](ui::Point p) {
                                           state.set(p);
                                           ++*w;
                                       });
        ui::View overlay = ui::View(ui::Color::blue) | ui::frame(100, 60);
        if (handle) {
            overlay = ui::HStack({.spacing = 0}, {ui::View(ui::Color::red) | ui::frame(20, 60) | draggableOverlayHandle(),
                                                  ui::View(ui::Color::blue) | ui::frame(80, 60)});
        }
        return ui::View(ui::Color::white) |
               draggableOverlay(canMinimize, ui::SafeAreaRegions::all, binding,
                                std::move(overlay) | ui::accessibilityIdentifier("overlay") |
                                    ui::onGeometryChange(
                                        [](const ui::GeometryProxy& p) { return p.frame(ui::CoordinateSpace::global); },
                                        [d = drawn](const ui::Rect& r) { *d = r; })) |
               ui::environment<ui::LayoutDirectionKey>(direction);
    }
};

struct Fixture {
    std::shared_ptr<ui::Point> location = std::make_shared<ui::Point>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    std::shared_ptr<std::function<void(ui::Point)>> outsideWrite = std::make_shared<std::function<void(ui::Point)>>();
    std::shared_ptr<ui::Rect> drawn = std::make_shared<ui::Rect>();
    std::unique_ptr<ui::HeadlessHost> host;

    explicit Fixture(bool canMinimize, bool handle = false,
                     ui::LayoutDirection direction = ui::LayoutDirection::leftToRight) {
        ui::HeadlessHost::Options o;
        o.size = {400, 300};
        o.scale = 1;
        host = std::make_unique<ui::HeadlessHost>(
            ui::View(Screen{canMinimize, handle, location, writes, outsideWrite, direction, drawn}), o);
        settle();
    }
    // Presses 12 points above `grab` and moves there, where the drag is
    // recognised and the finger's offset from the centre is fixed; then
    // moves to `to` and, unless it flicks, holds still before releasing so
    // that the release predicts no further motion.
    void drag(ui::Point grab, ui::Point to, bool flick = false, bool release = true) {
        host->pointerDown({grab.x, grab.y - 12});
        host->advance(0.05);
        host->pointerMoved(grab);
        for (int i = 1; i <= 4; ++i) {
            host->advance(0.05);
            host->pointerMoved({grab.x + (to.x - grab.x) * i / 4, grab.y + (to.y - grab.y) * i / 4});
        }
        if (!release) return;
        if (!flick) host->advance(0.5);
        host->pointerUp(to);
        settle();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) host->advanceTime(1);
    }
    ui::Point drawnCentre() const { return {drawn->origin.x + drawn->size.width / 2, drawn->origin.y + drawn->size.height / 2}; }
};

TEST(DraggableOverlayViewTests, ReleasesFollowTheirTable) {
    struct Row {
        const char* name;
        bool canMinimize;
        ui::Point to;
        bool flick;
        ui::Point committed;
        int writes;
    };
    const std::vector<Row> rows{
        {"a drag anywhere moves it", false, {300, 100}, false, {300, 100}, 1},
        {"a drag shorter than 10 points moves nothing", true, {206, 155}, false, {200, 150}, 0},
        {"5 points from the left parks it outside", true, {55, 150}, false, {-50, 150}, 1},
        {"the same without minimizing snaps at the margin", false, {55, 150}, false, {60, 150}, 1},
        {"8 points from the right stays where it is", true, {342, 150}, false, {342, 150}, 1},
        {"vertically it stays inside", true, {200, 10}, false, {200, 30}, 1},
        {"a flick throws it off the trailing side", true, {300, 150}, true, {450, 150}, 1},
    };
    for (const auto& r : rows) {
        Fixture f(r.canMinimize);
        if (std::hypot(r.to.x - 200, r.to.y - 150) < 10) {
            f.host->drag({200, 150}, r.to);  // never recognised
            f.settle();
        } else {
            f.drag({200, 150}, r.to, r.flick);
        }
        EXPECT_DOUBLE_EQ(f.location->x, r.committed.x) << r.name;
        EXPECT_DOUBLE_EQ(f.location->y, r.committed.y) << r.name;
        EXPECT_EQ(*f.writes, r.writes) << r.name;
    }
}

// Right to left the location counts from the right side, as the layout
// places the overlay: a drag still follows the finger, and the left side
// of the window is the trailing one.
TEST(DraggableOverlayViewTests, RightToLeftDragsFollowTheFinger) {
    struct Row {
        const char* name;
        bool canMinimize;
        ui::Point to;  // window points
        bool release;
        ui::Point committed;
        ui::Point drawn;
    };
    const std::vector<Row> rows{
        {"a live drag is drawn under the finger", false, {300, 100}, false, {200, 150}, {300, 100}},
        {"the release commits from the right side", false, {300, 100}, true, {100, 100}, {300, 100}},
        {"5 points from the left parks it off the trailing side", true, {55, 150}, true, {450, 150}, {-50, 150}},
    };
    for (const auto& r : rows) {
        Fixture f(r.canMinimize, false, ui::LayoutDirection::rightToLeft);
        f.drag({200, 150}, r.to, false, r.release);
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, r.committed.x) << r.name;
        EXPECT_DOUBLE_EQ(f.location->y, r.committed.y) << r.name;
        EXPECT_DOUBLE_EQ(f.drawnCentre().x, r.drawn.x) << r.name;
        EXPECT_DOUBLE_EQ(f.drawnCentre().y, r.drawn.y) << r.name;
    }
}

TEST(DraggableOverlayViewTests, ALiveDragIsDrawnLimitedAndWritesNothingUntilReleased) {
    Fixture f(false);
    // The finger grabs 30 points left of the centre and keeps that offset.
    f.drag({170, 150}, {0, 290}, false, false);
    f.host->advanceTime(1);
    EXPECT_EQ(*f.writes, 0);
    // 10 points from the sides, vertically too.
    EXPECT_DOUBLE_EQ(f.drawnCentre().x, 60);
    EXPECT_DOUBLE_EQ(f.drawnCentre().y, 260);
    f.host->pointerUp({0, 290});
    f.settle();
    EXPECT_EQ(*f.writes, 1);
    // An outside write moves it; a value outside the area is only drawn
    // inside it, never written back.
    (*f.outsideWrite)({1000, -1000});
    f.settle();
    EXPECT_DOUBLE_EQ(f.drawnCentre().x, 340);
    EXPECT_DOUBLE_EQ(f.drawnCentre().y, 40);
    EXPECT_EQ(*f.writes, 1);
}

TEST(DraggableOverlayViewTests, ADragEndedWithoutARelease) {
    Fixture f(true);
    f.drag({200, 150}, {300, 200}, false, false);
    f.host->advanceTime(1);
    ASSERT_DOUBLE_EQ(f.drawnCentre().x, 300);
    // A press the window saw without the release before it cancels the
    // drag: the overlay goes back to its committed place, free to move.
    f.host->pointerDown({5, 5});
    f.host->pointerUp({5, 5});
    f.settle();
    EXPECT_DOUBLE_EQ(f.drawnCentre().x, 200);
    EXPECT_EQ(*f.writes, 0);
    f.drag({200, 150}, {100, 150});
    EXPECT_DOUBLE_EQ(f.location->x, 100);
}

// A drag the window lost (its press cancelled, the window minimised):
// the overlay springs back to its committed place and nothing is written.
TEST(DraggableOverlayViewTests, ACancelledDragSpringsBack) {
    Fixture f(true);
    f.drag({200, 150}, {300, 200}, false, false);
    f.host->advanceTime(1);
    ASSERT_DOUBLE_EQ(f.drawnCentre().x, 300);
    f.host->pointerCancelled();
    f.host->pointerUp({300, 200});
    f.settle();
    EXPECT_DOUBLE_EQ(f.drawnCentre().x, 200);
    EXPECT_DOUBLE_EQ(f.drawnCentre().y, 150);
    EXPECT_EQ(*f.writes, 0);
}

TEST(DraggableOverlayViewTests, HandlesAloneStartADragWhileShown) {
    struct Row {
        const char* name;
        ui::Point from;
        bool moves;
    };
    for (const auto& r : std::vector<Row>{{"on the handle", {160, 150}, true}, {"beside the handle", {220, 150}, false}}) {
        Fixture f(true, true);
        f.drag(r.from, {r.from.x + 50, r.from.y + 40});
        EXPECT_EQ(*f.writes, r.moves ? 1 : 0) << r.name;
        if (r.moves) {
            EXPECT_DOUBLE_EQ(f.location->x, 250) << r.name;
        }
    }
}

TEST(DraggableOverlayViewTests, AMinimizedOverlayTakesNoDragAndItsTabBringsItBack) {
    Fixture f(true, true);
    f.drag({160, 150}, {15, 150});  // the handle's offset is 40 points
    ASSERT_DOUBLE_EQ(f.location->x, -50);
    // Parked outside: neither the overlay nor its handle can be dragged...
    f.drag({5, 150}, {200, 150});
    EXPECT_DOUBLE_EQ(f.location->x, -50);
    // ...but the tab, flush against the parent's leading side, restores it
    // 15 points inside.
    ASSERT_EQ(*f.writes, 1);
    f.host->click(ui::Point{10, 150});
    f.settle();
    EXPECT_DOUBLE_EQ(f.location->x, 65);
    EXPECT_EQ(*f.writes, 2);
    // Shown again, the handle drags it once more.
    f.drag({25, 150}, {125, 150});
    EXPECT_DOUBLE_EQ(f.location->x, 165);
}

// Minimised, the overlay is its tab to the keyboard and to a reader: one
// focusable button where the tab is drawn, which Space restores.
TEST(DraggableOverlayViewTests, AMinimizedOverlayIsItsTabToTheKeyboardAndToAReader) {
    Fixture f(true, true);
    f.drag({160, 150}, {15, 150});
    ASSERT_DOUBLE_EQ(f.location->x, -50);
    std::vector<ui::AccessibilityElement> buttons;
    for (const auto& e : f.host->graph().accessibilityElements(false))
        if (e.role == ui::AccessibilityRole::button) buttons.push_back(e);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].label, "Show");
    EXPECT_TRUE(buttons[0].isFocusable && buttons[0].activate);
    EXPECT_DOUBLE_EQ(buttons[0].frame.minX(), 0);
    EXPECT_DOUBLE_EQ(buttons[0].frame.width(), 20);
    f.host->keyDown({ui::KeyEquivalent::tab()});
    EXPECT_EQ(f.host->graph().focusedFrame(), buttons[0].frame);
    f.host->keyDown({ui::KeyEquivalent{"space"}});
    f.settle();
    EXPECT_DOUBLE_EQ(f.location->x, 65);
    for (const auto& e : f.host->graph().accessibilityElements(false))
        EXPECT_NE(e.role, ui::AccessibilityRole::button) << "restored, the tab has gone: " << e.label;
}

TEST(DraggableOverlayViewTests, BetweenFiveAndTenPointsTheInvisibleTabBlocksNothingButTheDrag) {
    Fixture f(true);
    f.drag({200, 150}, {58, 150});
    ASSERT_DOUBLE_EQ(f.location->x, 58);
    // Counted as minimized: no drag; the tab is there at opacity 0, so a
    // click where it lies does not restore.
    f.drag({60, 150}, {200, 150});
    EXPECT_DOUBLE_EQ(f.location->x, 58);
    f.host->click(ui::Point{118, 150});
    f.settle();
    EXPECT_DOUBLE_EQ(f.location->x, 58);
    EXPECT_EQ(*f.writes, 1);
}

namespace {
// The elements a reader gets: the overlay's own, its tab's, and their actions.
std::optional<ui::AccessibilityElement> elementWithActions(ui::HeadlessHost& host) {
    for (const auto& e : host.graph().accessibilityElements(false))
        if (!e.actions.empty()) return e;
    return std::nullopt;
}
void perform(const ui::AccessibilityElement& e, const std::string& name) {
    for (const auto& a : e.actions)
        if (a.name == name) return a.perform();
    ADD_FAILURE() << "no action " << name;
}
}  // namespace

// The overlay is the first Tab stop; arrows move it ten points as seen on
// the screen (mirrored right to left), within the limits a drag has. A
// minimizable one stops 15 points inside a side, and one arrow more parks
// it off that side, where its tab takes the keyboard.
TEST(DraggableOverlayViewTests, ArrowKeysMoveItWithinTheParentAndParkItOffASide) {
    struct Row {
        const char* name;
        bool canMinimize;
        ui::LayoutDirection direction;
        std::string key;
        int presses;
        ui::Point committed;
        double drawnX;  // window points
    };
    const auto ltr = ui::LayoutDirection::leftToRight, rtl = ui::LayoutDirection::rightToLeft;
    const std::vector<Row> rows{
        {"left moves it ten points", false, ltr, "left", 1, {190, 150}, 190},
        {"up moves it ten points", false, ltr, "up", 2, {200, 130}, 200},
        {"right to left, left still moves it left on the screen", false, rtl, "left", 1, {210, 150}, 190},
        {"it stops at the drag's margin", false, ltr, "left", 20, {60, 150}, 60},
        {"and vertically inside the parent", false, ltr, "down", 20, {200, 260}, 200},
        {"a minimizable one stops 15 points inside", true, ltr, "left", 14, {65, 150}, 65},
        {"one arrow more parks it off the leading side", true, ltr, "left", 15, {-50, 150}, -50},
        {"right to left, off the trailing side on the left", true, rtl, "left", 15, {450, 150}, -50},
        {"right to left, off the leading side on the right", true, rtl, "right", 15, {-50, 150}, 450},
    };
    for (const auto& r : rows) {
        Fixture f(r.canMinimize, false, r.direction);
        ASSERT_TRUE(f.host->keyDown({ui::KeyEquivalent::tab()})) << r.name;
        f.settle();
        EXPECT_EQ(f.host->graph().focusedFrame(), *f.drawn) << r.name << ": the overlay is the first stop";
        for (int i = 0; i < r.presses; ++i) {
            f.host->keyDown({ui::KeyEquivalent{r.key}});
            f.host->advanceTime(0.05);
        }
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, r.committed.x) << r.name;
        EXPECT_DOUBLE_EQ(f.location->y, r.committed.y) << r.name;
        EXPECT_DOUBLE_EQ(f.drawnCentre().x, r.drawnX) << r.name;
        const bool parked = r.committed.x < 0 || r.committed.x > 400;
        if (parked) {
            // The tab, flush against the side it went off, has the keyboard.
            const auto focused = f.host->graph().focusedFrame();
            ASSERT_TRUE(focused) << r.name;
            EXPECT_DOUBLE_EQ(focused->width(), 20) << r.name;
            EXPECT_DOUBLE_EQ(focused->minX(), r.drawnX < 0 ? 0 : 380) << r.name;
        } else {
            EXPECT_EQ(f.host->graph().focusedFrame(), *f.drawn) << r.name << ": focus stays on the overlay";
        }
    }
}

// The parent narrowing under an overlay near its right side parks it: its
// tab takes the keyboard, as a key that parks it gives it; widening brings
// the overlay back with the keyboard.
TEST(DraggableOverlayViewTests, AResizeThatParksItGivesItsTabTheKeyboard) {
    Fixture f(true);
    (*f.outsideWrite)({335, 150});
    f.settle();
    ASSERT_TRUE(f.host->keyDown({ui::KeyEquivalent::tab()}));
    f.settle();
    ASSERT_EQ(f.host->graph().focusedFrame(), *f.drawn);
    auto focusedElement = [&]() -> std::optional<ui::AccessibilityElement> {
        for (const auto& e : f.host->graph().accessibilityElements(false))
            if (e.isFocused) return e;
        return std::nullopt;
    };
    f.host->resize({300, 300});
    f.settle();
    const auto tab = focusedElement();
    ASSERT_TRUE(tab) << "something holds the keyboard on the tree";
    EXPECT_EQ(tab->label, "Show");
    EXPECT_EQ(f.host->graph().focusedFrame(), tab->frame);
    EXPECT_DOUBLE_EQ(tab->frame.maxX(), f.drawn->minX()) << "beside the overlay's inner side";
    // The arrow away from its side brings it back, keyboard and all.
    f.host->keyDown({ui::KeyEquivalent{"left"}});
    f.settle();
    EXPECT_EQ(f.host->graph().focusedFrame(), *f.drawn);
    // Parked again by the resize, then the parent widens: it comes back
    // holding the keyboard.
    (*f.outsideWrite)({335, 150});
    f.host->resize({400, 300});
    f.settle();
    f.host->resize({300, 300});
    f.settle();
    ASSERT_TRUE(focusedElement());
    ASSERT_EQ(focusedElement()->label, "Show");
    f.host->resize({400, 300});
    f.settle();
    EXPECT_EQ(f.host->graph().focusedFrame(), *f.drawn);
    EXPECT_TRUE(f.host->graph().showsFocusRing());
}

// Parked by the keyboard, its tab brings it back on Space or on the arrow
// away from its side (not the one towards it), and the keyboard goes back
// to the overlay, which moves on from there.
TEST(DraggableOverlayViewTests, TheTabBringsItBackByKeys) {
    struct Row {
        const char* name;
        ui::LayoutDirection direction;
        std::string park;
        std::string back;
    };
    for (const auto& r : std::vector<Row>{{"space", ui::LayoutDirection::leftToRight, "left", "space"},
                                          {"the arrow away", ui::LayoutDirection::leftToRight, "left", "right"},
                                          {"right to left, the arrow away", ui::LayoutDirection::rightToLeft, "right", "left"}}) {
        Fixture f(true, false, r.direction);
        f.host->keyDown({ui::KeyEquivalent::tab()});
        for (int i = 0; i < 15; ++i) f.host->keyDown({ui::KeyEquivalent{r.park}});
        f.settle();
        ASSERT_DOUBLE_EQ(f.location->x, -50) << r.name;
        const int writes = *f.writes;
        // The arrow towards the side it is parked at changes nothing.
        f.host->keyDown({ui::KeyEquivalent{r.park}});
        f.settle();
        EXPECT_EQ(*f.writes, writes) << r.name;
        f.host->keyDown({ui::KeyEquivalent{r.back}});
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, 65) << r.name;
        EXPECT_EQ(f.host->graph().focusedFrame(), *f.drawn) << r.name;
        EXPECT_TRUE(f.host->graph().showsFocusRing()) << r.name;
        f.host->keyDown({ui::KeyEquivalent{r.back == "space" ? "right" : r.back}});
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, 75) << r.name;
    }
}

// A reader finds the overlay as a named group saying where it is, with
// actions that minimize it to either side; minimised, its tab says where
// it is and offers "Show", which brings it back. Right to left, left and
// right are still the screen's.
TEST(DraggableOverlayViewTests, AReaderReadsWhereItIsAndMinimizesItToEitherSide) {
    struct Row {
        const char* name;
        ui::LayoutDirection direction;
        const char* action;
        double parkedAt;
        const char* value;
    };
    for (const auto& r : std::vector<Row>{
             {"to the left", ui::LayoutDirection::leftToRight, "Minimize to the left", -50, "Minimized at the left"},
             {"to the right", ui::LayoutDirection::leftToRight, "Minimize to the right", 450, "Minimized at the right"},
             {"right to left, to the left", ui::LayoutDirection::rightToLeft, "Minimize to the left", 450,
              "Minimized at the left"}}) {
        Fixture f(true, false, r.direction);
        auto overlay = elementWithActions(*f.host);
        ASSERT_TRUE(overlay) << r.name;
        EXPECT_EQ(overlay->role, ui::AccessibilityRole::group) << r.name;
        EXPECT_EQ(overlay->label, "Overlay") << r.name;
        EXPECT_EQ(overlay->value, "150 points from the left, 120 from the top") << r.name;
        EXPECT_EQ(overlay->frame, *f.drawn) << r.name;
        ASSERT_EQ(overlay->actions.size(), 2u) << r.name;
        perform(*overlay, r.action);
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, r.parkedAt) << r.name;

        auto tab = elementWithActions(*f.host);
        ASSERT_TRUE(tab) << r.name;
        EXPECT_EQ(tab->role, ui::AccessibilityRole::button) << r.name;
        EXPECT_EQ(tab->label, "Show") << r.name;
        EXPECT_EQ(tab->value, r.value) << r.name;
        ASSERT_EQ(tab->actions.size(), 1u) << r.name;
        perform(*tab, "Show");
        f.settle();
        EXPECT_DOUBLE_EQ(f.location->x, r.parkedAt < 0 ? 65 : 335) << r.name;
        EXPECT_EQ(*f.writes, 2) << r.name;
    }
}

}  // namespace draggable_overlay_tests
