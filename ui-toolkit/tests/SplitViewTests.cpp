// The split view: its clamp, handlers, pane order and divider drag.

#include <gtest/gtest.h>

#include "nvk/SplitView.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Modifiers.h"

namespace split_view_tests {

using nvk::SplitView;
using nvk::SplitViewSizingBehavior;
using nvk::SplitViewVisibility;
namespace ui = nvk::ui;

TEST(SplitViewTests, ClampTable) {
    struct Case {
        double total, minimum;
        std::optional<double> fixed;
        double proposed, expected;
    };
    const Case cases[] = {
        {500, 100, {}, 50, 100},     {500, 100, {}, 450, 400},  {500, 100, {}, 250, 250},
        {150, 100, {}, 60, 100},     {150, 100, {}, 200, 200},  // room for one pane only: no upper limit
        {80, 100, {}, 10, 10},       {80, 100, {}, 500, 500},   // no room: unchanged
        {600, 100, 200.0, 50, 399},  // a fixed flexible pane leaves the rest, less the divider
        {600, 100, 50.0, 550, 500},  // a fixed size below the minimum is ignored
        {150, 100, 200.0, 50, 0},    // a fixed pane wider than the window: no negative length
        {200, 100, {}, 250, 250},    // exactly 2m: only the lower limit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nvk::splitViewClampedReferenceSize(ui::Size{c.total, 40}, SplitViewVisibility::all, c.proposed, c.minimum,
                                                     c.fixed, true),
                  c.expected)
            << c.total << " " << c.minimum << " " << c.proposed;
        // The vertical split reads the height.
        EXPECT_EQ(nvk::splitViewClampedReferenceSize(ui::Size{40, c.total}, SplitViewVisibility::all, c.proposed, c.minimum,
                                                     c.fixed, false),
                  c.expected);
    }
    EXPECT_EQ(nvk::splitViewClampedReferenceSize(std::nullopt, SplitViewVisibility::all, 5, 100, {}, true), 5);
    EXPECT_EQ(nvk::splitViewClampedReferenceSize(ui::Size{500, 40}, SplitViewVisibility::referenceOnly, 5, 100, {}, true), 5);
}

// The caller's state behind the binding, mirrored for the test to read.
struct Harness {
    std::shared_ptr<double> value;
};

struct Owner {
    double initial;
    std::shared_ptr<double> mirror;
    ui::Edge edge;
    bool proportional;
    SplitViewVisibility visibility;
    std::optional<double> fixed;
    ui::View body(ui::ViewContext& ctx) const {
        auto size = ctx.state(initial);
        *mirror = *size;
        auto b = size.binding();
        return SplitView{edge,
                         proportional ? SplitViewSizingBehavior::proportional(b) : SplitViewSizingBehavior::exact(b),
                         fixed,
                         visibility,
                         100,
                         ui::Color::red | ui::accessibilityIdentifier("reference"),
                         ui::Color::blue | ui::accessibilityIdentifier("flexible")};
    }
};

ui::View split(const Harness& h, ui::Edge edge, bool proportional, SplitViewVisibility visibility = SplitViewVisibility::all,
               std::optional<double> fixed = std::nullopt) {
    return Owner{*h.value, h.value, edge, proportional, visibility, fixed};
}

TEST(SplitViewTests, DraggingTheHandleResizesWithinTheLimitsAndShowsTheResizeCursor) {
    Harness h{std::make_shared<double>(200)};
    ui::HeadlessHost host(split(h, ui::Edge::leading, false), {.size = {500, 200}, .scale = 1});
    EXPECT_EQ(host.frame("reference"), (ui::Rect{0, 0, 200, 200}));
    EXPECT_EQ(host.frame("flexible").minX(), 201);
    // The handle overhangs the divider (200...201) by 2.5 points a side.
    host.pointerMoved({198, 100});
    EXPECT_EQ(host.cursorName(), "ew-resize");
    host.drag({198, 100}, {448, 100}, 5, 0.1, false);
    EXPECT_EQ(*h.value, 400);  // 450 proposed, limited to 500 - 100
    EXPECT_EQ(host.cursorName(), "ew-resize");
    host.pointerUp({448, 100});
    EXPECT_EQ(host.cursorName(), "default");  // the arrow, though still over the handle
    EXPECT_EQ(host.frame("reference").width(), 400);
    host.drag({400.5, 100}, {50, 100});
    EXPECT_EQ(*h.value, 100);
}

// The splitter's element: the divider's place from the leading (top) edge.
std::optional<ui::AccessibilityElement> splitter(ui::HeadlessHost& host) {
    for (auto& e : host.graph().accessibilityElements())
        if (e.role == ui::AccessibilityRole::splitter) return e;
    return std::nullopt;
}

// Tab reaches the divider; arrows move it ten points as seen on the screen,
// Home and End to its limits, as a drag would write it.
TEST(SplitViewTests, TheKeyboardMovesTheDividerWithinTheDragsLimits) {
    struct Case {
        const char* name;
        ui::Edge edge;
        bool proportional;
        double initial;
        std::vector<std::string> keys;
        double expected;
    };
    const Case cases[] = {
        {"right grows a leading pane", ui::Edge::leading, false, 200, {"right", "right"}, 220},
        {"left shrinks it", ui::Edge::leading, false, 200, {"left"}, 190},
        {"end: the upper limit", ui::Edge::leading, false, 200, {"end"}, 400},
        {"home: the lower limit", ui::Edge::leading, false, 200, {"home", "left"}, 100},
        {"right shrinks a trailing pane", ui::Edge::trailing, false, 200, {"right"}, 190},
        {"end leaves a trailing pane its minimum", ui::Edge::trailing, false, 200, {"end"}, 100},
        {"down moves a top pane's divider down", ui::Edge::top, false, 200, {"down"}, 210},
        {"a fraction stays a fraction", ui::Edge::leading, true, 0.4, {"right"}, 0.42},
        {"other keys leave it", ui::Edge::leading, false, 200, {"a", "space"}, 200},
    };
    for (const auto& c : cases) {
        Harness h{std::make_shared<double>(c.initial)};
        ui::HeadlessHost host(split(h, c.edge, c.proportional), {.size = {500, 500}, .scale = 1});
        ASSERT_TRUE(host.keyDown({ui::KeyEquivalent::tab()})) << c.name;
        auto e = splitter(host);
        ASSERT_TRUE(e) << c.name;
        EXPECT_TRUE(e->isFocused) << c.name;
        for (const auto& k : c.keys) host.keyDown({ui::KeyEquivalent{k}});
        EXPECT_DOUBLE_EQ(*h.value, c.expected) << c.name;
    }
}

// A reader reads the divider's place and its range, and sets the place:
// within the limits, as a drag would.
TEST(SplitViewTests, AReaderReadsAndSetsTheDividersPlace) {
    struct Case {
        ui::Edge edge;
        ui::AccessibilityRange range;
        double set, expected;
    };
    const Case cases[] = {
        {ui::Edge::leading, {200, 100, 400}, 300, 300},
        {ui::Edge::leading, {200, 100, 400}, 1000, 400},
        // The place is the flexible pane's length before the divider.
        {ui::Edge::trailing, {299, 99, 399}, 349, 150},
        {ui::Edge::trailing, {299, 99, 399}, -5, 400},
    };
    for (const auto& c : cases) {
        Harness h{std::make_shared<double>(200)};
        ui::HeadlessHost host(split(h, c.edge, false), {.size = {500, 200}, .scale = 1});
        auto e = splitter(host);
        ASSERT_TRUE(e && e->range && e->adjust);
        EXPECT_EQ(*e->range, c.range);
        EXPECT_TRUE(e->isFocusable);
        e->adjust(c.set);
        host.update();
        EXPECT_EQ(*h.value, c.expected) << c.set;
        EXPECT_EQ(splitter(host)->range->current, c.edge == ui::Edge::leading ? c.expected : 499 - c.expected);
    }
    // A fixed flexible pane has no handle: nothing to move.
    Harness fixed{std::make_shared<double>(200)};
    ui::HeadlessHost host(split(fixed, ui::Edge::leading, false, SplitViewVisibility::all, 200), {.size = {500, 200}, .scale = 1});
    EXPECT_FALSE(splitter(host));
    EXPECT_FALSE(host.keyDown({ui::KeyEquivalent::tab()}));
}

TEST(SplitViewTests, TrailingReferenceComesLastAndShrinksWhenDraggedRight) {
    Harness h{std::make_shared<double>(200)};
    ui::HeadlessHost host(split(h, ui::Edge::trailing, false), {.size = {500, 200}, .scale = 1});
    EXPECT_EQ(host.frame("reference"), (ui::Rect{300, 0, 200, 200}));
    EXPECT_EQ(host.frame("flexible"), (ui::Rect{0, 0, 299, 200}));
    host.drag({299.5, 100}, {339.5, 100});
    EXPECT_EQ(*h.value, 160);
}

// Right to left the panes are mirrored; dragging away from the reference
// edge still grows the reference pane.
TEST(SplitViewTests, RightToLeftTheDividerFollowsThePointer) {
    struct Case {
        ui::Edge edge;
        double divider;  // window x of the divider line
        double dx;
        double expected;
    } cases[] = {
        {ui::Edge::leading, 299.5, -100, 300},   // the reference pane on the right grows leftwards
        {ui::Edge::leading, 299.5, 40, 160},
        {ui::Edge::trailing, 200.5, 100, 300},   // the reference pane on the left grows rightwards
        {ui::Edge::trailing, 200.5, -40, 160},
    };
    for (const auto& c : cases) {
        Harness h{std::make_shared<double>(200)};
        ui::HeadlessHost host(split(h, c.edge, false),
                              {.size = {500, 200}, .scale = 1, .layoutDirection = ui::LayoutDirection::rightToLeft});
        const ui::Rect reference = host.frame("reference");
        EXPECT_EQ(reference.width(), 200);
        EXPECT_EQ(c.edge == ui::Edge::leading ? reference.minX() : reference.maxX(), c.edge == ui::Edge::leading ? 300 : 200);
        host.drag({c.divider, 100}, {c.divider + c.dx, 100});
        EXPECT_EQ(*h.value, c.expected) << static_cast<int>(c.edge) << " " << c.dx;
    }
}

TEST(SplitViewTests, ProportionalSizeIsClampedWhenTheContainerShrinks) {
    Harness h{std::make_shared<double>(0.3)};
    ui::HeadlessHost wide(split(h, ui::Edge::leading, true), {.size = {1000, 100}, .scale = 1});
    EXPECT_EQ(wide.frame("reference").width(), 300);
    ui::HeadlessHost narrow(split(h, ui::Edge::leading, true), {.size = {250, 100}, .scale = 1});
    EXPECT_DOUBLE_EQ(*h.value, 0.4);  // 75 raised to 100 of 250
    EXPECT_EQ(narrow.frame("reference").width(), 100);
}

TEST(SplitViewTests, AZeroLengthContainerWritesNoFractionAndTheWindowGrowsBack) {
    // The reference pane alone (no divider) in a window of no width: the
    // handlers must not write the fraction of nothing, 0/0.
    struct Step {
        ui::Size size;
        SplitViewVisibility visibility;
        double value;
        std::optional<double> reference;  // the pane's length once both panes show
    };
    struct Case {
        ui::Edge edge;
        std::vector<Step> steps;
    };
    const auto all = SplitViewVisibility::all, alone = SplitViewVisibility::referenceOnly;
    const Case cases[] = {
        {ui::Edge::leading, {{{0, 100}, alone, 0.3, {}}, {{1000, 100}, alone, 0.3, {}}, {{1000, 100}, all, 0.3, 300}}},
        {ui::Edge::top, {{{100, 0}, alone, 0.3, {}}, {{100, 1000}, all, 0.3, 300}}},
        {ui::Edge::trailing, {{{500, 100}, alone, 0.3, {}}, {{0, 100}, alone, 0.3, {}}, {{1000, 100}, all, 0.3, 300}}},
    };
    for (const auto& c : cases) {
        Harness h{std::make_shared<double>(0.3)};
        ui::HeadlessHost host(split(h, c.edge, true, c.steps.front().visibility), {.size = c.steps.front().size, .scale = 1});
        for (const auto& step : c.steps) {
            host.graph().setRoot(split(h, c.edge, true, step.visibility));
            host.resize(step.size);
            SCOPED_TRACE(step.size.width + step.size.height);
            EXPECT_DOUBLE_EQ(*h.value, step.value);
            if (step.reference) {
                const ui::Rect frame = host.frame("reference");
                EXPECT_DOUBLE_EQ(c.edge == ui::Edge::top ? frame.height() : frame.width(), *step.reference);
            }
        }
    }
}

TEST(SplitViewTests, FixedFlexiblePaneAndReferenceOnly) {
    Harness h{std::make_shared<double>(100)};
    ui::HeadlessHost host(split(h, ui::Edge::top, false, SplitViewVisibility::all, 200), {.size = {100, 600}, .scale = 1});
    EXPECT_EQ(*h.value, 399);
    host.pointerMoved({50, 399.5});
    EXPECT_EQ(host.cursorName(), "default");  // no handle
    host.drag({50, 399.5}, {50, 200});
    EXPECT_EQ(*h.value, 399);

    Harness alone{std::make_shared<double>(30)};
    ui::HeadlessHost only(split(alone, ui::Edge::leading, false, SplitViewVisibility::referenceOnly), {.size = {500, 100}, .scale = 1});
    EXPECT_EQ(only.frame("reference").width(), 500);
    EXPECT_FALSE(only.element("flexible"));
    EXPECT_EQ(*alone.value, 30);  // left alone; clamped when both panes show again
    only.graph().setRoot(split(alone, ui::Edge::leading, false));
    only.update();
    EXPECT_EQ(*alone.value, 100);
}

// A split view whose visibility is the test's state.
struct VisibilityOwner {
    std::shared_ptr<std::optional<ui::State<SplitViewVisibility>>> out;
    ui::Edge edge;
    ui::View body(ui::ViewContext& ctx) const {
        auto visibility = ctx.state(SplitViewVisibility::all);
        auto size = ctx.state(200.0);
        *out = visibility;
        return SplitView{edge,
                         SplitViewSizingBehavior::exact(size.binding()),
                         std::nullopt,
                         *visibility,
                         100,
                         ui::Color::rgb(1, 0, 0) | ui::accessibilityIdentifier("reference"),
                         ui::Color::rgb(0, 0, 1) | ui::accessibilityIdentifier("flexible")};
    }
};

TEST(SplitViewTests, FlexiblePaneMovesOutTowardsItsEdgeAndBackIn) {
    struct Case {
        ui::Edge referenceEdge;
        ui::Point flexibleHalfWay;  // still blue half-way out
        ui::Point vacated;          // the part it has left, red again
    };
    // 500 × 500; the flexible pane starts 201 points from the reference edge.
    const Case cases[] = {
        {ui::Edge::leading, {480, 250}, {300, 250}},
        {ui::Edge::bottom, {250, 20}, {250, 200}},
    };
    for (const auto& c : cases) {
        auto visibility = std::make_shared<std::optional<ui::State<SplitViewVisibility>>>();
        ui::HeadlessHost host(VisibilityOwner{visibility, c.referenceEdge}, {.size = {500, 500}, .scale = 1});
        const ui::Rect reference = host.frame("reference");
        ui::withAnimation(ui::Animation::linear(1), [&] { (*visibility)->set(SplitViewVisibility::referenceOnly); });
        host.update();
        host.advanceTime(0.5);
        auto halfWay = host.render();
        EXPECT_NEAR(halfWay->pixelAt(c.flexibleHalfWay).blue, 1, 0.02);
        EXPECT_NEAR(halfWay->pixelAt(c.vacated).red, 1, 0.02);
        EXPECT_FALSE(host.element("flexible"));  // leaving: drawn, no longer there for input
        host.advanceTime(1);
        EXPECT_NEAR(host.render()->pixelAt(c.flexibleHalfWay).red, 1, 0.02);
        EXPECT_EQ(host.frame("reference").size, (ui::Size{500, 500}));

        // Back in from the same edge, the reference pane keeping its place.
        ui::withAnimation(ui::Animation::linear(1), [&] { (*visibility)->set(SplitViewVisibility::all); });
        host.update();
        host.advanceTime(0.5);
        EXPECT_NEAR(host.render()->pixelAt(c.flexibleHalfWay).blue, 1, 0.02);
        host.advanceTime(1);
        EXPECT_EQ(host.frame("reference"), reference);
    }
}

}  // namespace split_view_tests
