// The sheet and overlay components' rules as tables of drag events, the
// detents, the self-sizing sheet and the sheet look helpers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "nvk/DraggableBottomSheetModel.h"
#include "nvk/DraggableOverlayModel.h"
#include "nvk/MainExecutor.h"
#include "nvk/OverlaySheet.h"
#include "nvk/OverlaySheetModel.h"
#include "nvk/PresentationModifier.h"
#include "nvk/ReliablePresentationDetent.h"
#include "nvk/SheetModifiers.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ReduceMotion.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace presentation_models_tests {

// The drag distance is subtracted from the height, so a positive ty makes the sheet lower. The
// speed is four times the gap between the predicted end and the current position: a gap of 50
// gives 200, which is still slow, and a gap of 60 gives 240, which is fast.
TEST(DraggableBottomSheetTests, ReleasesSettleByTheirTable) {
    const DraggableBottomSheetLimits limited{100, 300, 600};
    const DraggableBottomSheetLimits noMinimum{std::nullopt, 300, 600};
    struct Row {
        const char* name;
        DraggableBottomSheetLimits limits;
        double current;
        DragSample release;  // tx, ty, y, predicted end y
        // Empty when no height is written. The dismiss flag then tells a dismissal apart from a
        // release that is ignored.
        std::optional<double> settles;
        bool dismiss;
    };
    // Slow releases go to the nearest stop, and a tie goes to the higher one: 300 - 100 = 200 lies
    // midway between 100 and 300 and settles at 300. Fast ones move one stop from the height
    // before the drag: from 600, dragged down to 200, the sheet stops at 300 and not at 100. With
    // no minimum, 0 takes its place and means dismissal.
    const std::vector<Row> rows{
        {"slow, nearer the minimum", limited, 300, {0, 150, 0, 0}, 100, false},
        {"slow, tie minimum/ideal goes ideal", limited, 300, {0, 100, 0, 0}, 300, false},
        {"slow, tie ideal/maximum goes maximum", limited, 300, {0, -150, 0, 0}, 600, false},
        {"speed exactly 200 is slow", limited, 300, {0, -150, 0, 50}, 600, false},
        {"fast down from above ideal stops at ideal", limited, 600, {0, 400, 0, 60}, 300, false},
        {"fast down from ideal goes to the minimum", limited, 300, {0, 10, 0, 60}, 100, false},
        {"fast up below ideal goes to ideal", limited, 100, {0, -30, 0, -60}, 300, false},
        {"fast up from ideal goes to the maximum", limited, 300, {0, -30, 0, -60}, 600, false},
        {"no minimum, slow near 0 dismisses", noMinimum, 300, {0, 250, 0, 0}, std::nullopt, true},
        {"no minimum, fast down from ideal dismisses", noMinimum, 300, {0, 30, 0, 60}, std::nullopt, true},
        {"horizontal release writes nothing", limited, 300, {40, 40, 0, 100}, std::nullopt, false},
    };
    for (const auto& r : rows) {
        const auto out = bottomSheetRelease(r.limits, r.current, r.release, 800);
        EXPECT_EQ(out.newHeight, r.settles) << r.name;
        EXPECT_EQ(out.dismiss, r.dismiss) << r.name;
        // Equal movement both ways, like (40, 40), does not count as vertical. Such a release
        // changes neither the height nor the dragging flag.
        EXPECT_EQ(out.writesIsDragging, r.release.isVerticallyDominant()) << r.name;
    }
}

TEST(DraggableBottomSheetTests, DisplayedHeightAndDraggingFlagFollowTheDrag) {
    // With no maximum the available height, 700 here, is the upper bound.
    const DraggableBottomSheetLimits limits{100, 300, std::nullopt};
    EXPECT_EQ(limits.sheetHeight(300, -1000, 700), 700);  // full available height
    EXPECT_TRUE(limits.isAtMaxHeight(300, -1000, 700));
    // 300 - 500 would be -200, so the minimum of 100 applies.
    EXPECT_EQ(limits.sheetHeight(300, 500, 700), 100);
    // Crossed bounds: not limited.
    const DraggableBottomSheetLimits crossed{500, 300, 400};
    // The minimum of 500 lies above the maximum of 400, so no range exists to limit to. The plain
    // 300 + 500 = 800 comes back, even though only 700 is available.
    EXPECT_EQ(crossed.sheetHeight(300, -500, 700), 800);
    EXPECT_FALSE(bottomSheetIsDragging(limits, 300, {30, 30, 0, 0}, 700));
    EXPECT_TRUE(bottomSheetIsDragging(limits, 300, {0, -30, 0, -5}, 700));
    // A sheet already at its full 700 cannot follow an upward drag, so it does not count as
    // dragging; the same sheet pulled down does.
    EXPECT_FALSE(bottomSheetIsDragging(limits, 700, {0, -30, 0, -5}, 700));
    EXPECT_TRUE(bottomSheetIsDragging(limits, 700, {0, 30, 0, 5}, 700));
}

// An overlay of 100 by 60 in the middle of a 400 by 300 parent. The location is the overlay's
// centre in the parent's coordinates, while drags arrive in global ones, so the parent's origin of
// (50, 20) has to be subtracted: (250, 170) is the centre (200, 150).
DraggableOverlayModel overlay(bool canMinimize) {
    DraggableOverlayModel m;
    m.canMinimize = canMinimize;
    m.parentSize = {400, 300};
    m.overlaySize = {100, 60};
    m.parentOrigin = {50, 20};
    m.location = {200, 150};
    return m;
}

// With a half width of 50, a centre at 53 puts the left edge 3 points from the side, within 5, and
// the overlay parks half its width outside at -50. When it may not minimize it stays inside with a
// 10 point margin, at 50 + 10 = 60. A centre at 58 leaves 8 points: too far to park, yet close
// enough to count as minimized.
TEST(DraggableOverlayTests, ReleasesParkByTheirTable) {
    struct Row {
        const char* name;
        bool canMinimize;
        ui::Point predictedEnd;  // global
        double x;
        bool minimized;
    };
    // The finger starts on the centre, so the predicted end is the centre.
    const std::vector<Row> rows{
        {"near the left side parks outside it", true, {50 + 53, 170}, -50, true},
        {"near the right side parks outside it", true, {50 + 347, 170}, 450, true},
        {"without minimizing it snaps at the margin", false, {50 + 53, 170}, 60, false},
        {"between 5 and 10 points stays and counts as minimized", true, {50 + 58, 170}, 58, true},
        {"in the middle it stays", true, {50 + 200, 170}, 200, false},
    };
    for (const auto& r : rows) {
        auto m = overlay(r.canMinimize);
        // The first sample fixes where the finger holds the overlay. Starting exactly on the
        // centre makes that offset 0.
        m.dragChanged({250, 170});
        m.dragChanged({r.predictedEnd.x, 170});
        EXPECT_TRUE(m.isDragging) << r.name;
        EXPECT_FALSE(m.isMinimized()) << r.name;  // never while dragging
        m.dragEnded(r.predictedEnd);
        EXPECT_DOUBLE_EQ(m.location.x, r.x) << r.name;
        EXPECT_EQ(m.isMinimized(), r.minimized) << r.name;
        // A minimized overlay gives up its own drag gesture.
        EXPECT_EQ(m.isOverlayGestureEnabled(), !r.minimized) << r.name;
    }
}

TEST(DraggableOverlayTests, MinimizedOverlayIsBlurredAndTheTabRestoresIt) {
    auto m = overlay(true);
    m.location = {-50, 150};
    EXPECT_EQ(m.minimizedEdge(m.location.x), DraggableOverlayModel::MinimizedEdge::leading);
    EXPECT_DOUBLE_EQ(m.minimizeProgress(), 1);
    m.restoreFromMinimized();
    // Restoring puts the centre half the overlay's width plus 15 points from the side, clear of
    // the 10 points within which it would count as minimized again.
    EXPECT_DOUBLE_EQ(m.location.x, 50 + 15);
    EXPECT_DOUBLE_EQ(m.minimizeProgress(), 0);
    // Unmeasured: never minimized.
    m.overlaySize = {};
    m.location = {-50, 150};
    EXPECT_FALSE(m.minimizedEdge(m.location.x));
    // Wider than the parent without minimizing: centred at W − w/2.
    auto wide = overlay(false);
    wide.overlaySize = {500, 60};
    // At 500 points in a 400 point parent no position keeps both sides inside. The right sides are
    // lined up, at a centre of 150, and 100 points hang out on the left.
    EXPECT_DOUBLE_EQ(wide.clampedLocation({0, 150}, 0).x, 400 - 250);
    // Handles: counted once each, never below 0.
    wide.updateHandleAttachment(false);
    EXPECT_EQ(wide.handleAttachmentCount, 0);
    wide.updateHandleAttachment(true);
    // While a handle is attached it carries the drag, and the overlay's own gesture is off.
    EXPECT_FALSE(wide.isOverlayGestureEnabled());
    EXPECT_TRUE(wide.handlesCarryGesture());
}

// Runs the sheet model without a view. The fixture plays the caller: it owns the presented flag,
// which the model reads and writes only through the closures, and tells the model of a change with
// syncPresentation. Settling takes time on the main executor, so the tests move a virtual clock by
// hand.
class OverlaySheetTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    std::shared_ptr<OverlaySheetModel> sheet = std::make_shared<OverlaySheetModel>();
    bool presented = false;
    int dismissed = 0;
    std::string scrolling;
    void SetUp() override {
        main.useVirtualClock();
        sheet->isPresented = [this] { return presented; };
        sheet->setPresented = [this](bool p) { presented = p; };
        sheet->onDismiss = [this] { ++dismissed; };
    }
    void TearDown() override {
        // The fixture lets go of the model first, then runs out what is still scheduled while the
        // members its closures point at are alive, and only then brings the real clock back.
        sheet.reset();
        main.advance(Duration::seconds(1));
        main.useRealClock();
    }
    void show() {
        presented = true;
        // The flag alone does nothing: the model acts when it is told of the change, together with
        // the sheet's height of 400. After 350 ms the presentation has settled.
        sheet->syncPresentation(true, 400);
        main.advance(Duration::milliseconds(350));
        ASSERT_EQ(sheet->phase(), OverlaySheetModel::Phase::shown);
    }
};

TEST_F(OverlaySheetTests, DragsFollowTheirTable) {
    struct Row {
        const char* name;
        std::vector<std::pair<double, double>> moves;
        double dragOffset;
        bool locked;
    };
    // The 6 points count on each axis by itself: (6, 6) lies about 8.5 points away and still locks
    // nothing. Once past them the offset is the whole translation, with nothing deducted. The
    // first sample beyond decides the axis for the rest of the drag, so (30, 5) keeps the later 80
    // points down from moving the sheet. The limit is 1.25 × 400 = 500.
    const std::vector<Row> rows{
        {"6 points locks nothing", {{6, 6}}, 0, false},
        {"6.01 points locks", {{0, 6.01}}, 6.01, true},
        {"a diagonal locks vertical", {{20, 20}}, 20, true},
        {"horizontal never moves the sheet", {{30, 5}, {60, 80}}, 0, true},
        {"upward keeps the offset at 0", {{0, -40}}, 0, true},
        {"over-drag stops at 1.25 H", {{0, 900}}, 500, true},
    };
    for (const auto& r : rows) {
        show();
        for (auto [tx, ty] : r.moves) sheet->dragChanged(tx, ty, 400);
        EXPECT_DOUBLE_EQ(sheet->dragOffset(), r.dragOffset) << r.name;
        EXPECT_EQ(sheet->dragSession()->axisLock.has_value(), r.locked) << r.name;
        // A release reported at 0 leaves the sheet presented, so the next row can begin from the
        // shown state.
        sheet->dragEnded(0, 0, 400);
        EXPECT_FALSE(sheet->dragSession()) << r.name;
    }
}

// The threshold is 0.24 of the height, 96 of 400 points, and has to be exceeded: 96 stays and 97
// dismisses. The predicted end is enough by itself, as the 20 point drag heading for 120 shows.
TEST_F(OverlaySheetTests, ReleasesPastTheThresholdDismissAndScrollingComesBack) {
    // The first closure tells the model that scrolling is enabled, the second records each switch
    // it makes.
    sheet->scrollState = OverlaySheetScrollState{[] { return true; }, [this](bool on) { scrolling += on ? "on " : "off "; }};
    struct Row {
        double translation, predicted;
        bool dismisses;
    };
    for (const Row r : {Row{96, 96, false}, Row{97, 97, true}, Row{20, 120, true}}) {
        // Brings the sheet back to hidden after the previous row. The log and the count are
        // cleared only after that, as a finished dismissal reports as well.
        presented = false;
        sheet->syncPresentation(false, 400);
        main.advance(Duration::milliseconds(300));
        scrolling.clear();
        dismissed = 0;
        show();
        // Passes the 6 points and takes the drag, which is where scrolling goes off. The second
        // change must not switch it again, so the log reads "off on " exactly once.
        sheet->dragChanged(0, 10, 400);
        sheet->dragChanged(0, r.translation, 400);
        sheet->dragEnded(r.translation, r.predicted, 400);
        EXPECT_EQ(scrolling, "off on ") << r.translation;
        EXPECT_EQ(presented, !r.dismisses) << r.translation;
        // The flag is cleared at the release, but the phase is still dismissing; the dismissal is
        // reported only when it has settled.
        EXPECT_EQ(sheet->phase(), r.dismisses ? OverlaySheetModel::Phase::dismissing : OverlaySheetModel::Phase::shown);
        main.advance(Duration::milliseconds(300));
        EXPECT_EQ(dismissed, r.dismisses ? 1 : 0) << r.translation;
    }
}

TEST_F(OverlaySheetTests, ToggledBackWithinTheDismissalPresentsWithoutReport) {
    show();
    presented = false;
    sheet->syncPresentation(false, 400);
    // Part way into the dismissal, so its settling is still scheduled when the flag turns back.
    // Left in place, it would hide a sheet that has been asked for again and report a dismissal.
    main.advance(Duration::milliseconds(100));
    presented = true;
    sheet->syncPresentation(true, 400);
    main.advance(Duration::milliseconds(400));
    EXPECT_EQ(sheet->phase(), OverlaySheetModel::Phase::shown);
    EXPECT_EQ(dismissed, 0);
    // Disappearing mid-dismissal reports nothing.
    presented = false;
    sheet->syncPresentation(false, 400);
    // Drops the scheduled settling together with the view, so even a full second later nothing is
    // reported.
    sheet->disappeared();
    main.advance(Duration::seconds(1));
    EXPECT_EQ(dismissed, 0);
}

// Without motion the phases change at once: the clock is not moved anywhere in this test, and
// nothing is left scheduled.
TEST_F(OverlaySheetTests, ReduceMotionJumpsAndScrimFollowsTheOffset) {
    sheet->reduceMotion = true;
    presented = true;
    sheet->syncPresentation(true, 400);
    EXPECT_EQ(sheet->phase(), OverlaySheetModel::Phase::shown);
    EXPECT_FALSE(sheet->hasPendingSettle());
    EXPECT_DOUBLE_EQ(sheet->scrimOpacity(400), 0.32);
    sheet->dragChanged(0, 100, 400);
    // A 100 point offset leaves 1 - 100 / 400 = 0.75 of the sheet, and 0.32 × 0.75 = 0.24.
    EXPECT_DOUBLE_EQ(sheet->scrimOpacity(400), 0.24);
    EXPECT_DOUBLE_EQ(sheet->progress(400), 0.75);
    // 450 is below the drag limit of 500 but above the height, so the progress would be negative;
    // the opacity stops at 0.
    sheet->dragChanged(0, 450, 400);
    EXPECT_DOUBLE_EQ(sheet->scrimOpacity(400), 0);
    sheet->dismissByUser(400);
    EXPECT_EQ(sheet->phase(), OverlaySheetModel::Phase::hidden);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(presented);
}

// Each change carries the transaction the view draws it under: springs
// for presenting, dismissing and snapping back, explicitly none while the
// sheet follows the finger. A drag cancelled without an end event springs
// back and gives scrolling back; after a release there is nothing left.
TEST_F(OverlaySheetTests, ChangesCarryTheirSpringsAndACancelledDragSpringsBack) {
    sheet->scrollState = OverlaySheetScrollState{[] { return true; }, [this](bool on) { scrolling += on ? "on " : "off "; }};
    presented = true;
    sheet->syncPresentation(true, 400);
    EXPECT_EQ(sheet->takeTransaction().animation, OverlaySheetModel::presentAnimation());
    // Taking a transaction also clears it. A second redraw without a change in between must not
    // start the spring again.
    EXPECT_FALSE(sheet->takeTransaction().animates());
    main.advance(Duration::milliseconds(350));
    sheet->dragChanged(0, 50, 400);
    const auto following = sheet->takeTransaction();
    EXPECT_TRUE(following.disablesAnimations && !following.animates());
    sheet->gestureCancelled();
    EXPECT_DOUBLE_EQ(sheet->dragOffset(), 0);
    EXPECT_FALSE(sheet->dragSession());
    EXPECT_EQ(sheet->takeTransaction().animation, OverlaySheetModel::snapBackAnimation());
    EXPECT_EQ(scrolling, "off on ");
    sheet->dragChanged(0, 50, 400);
    // 50 points stay below the threshold of 96, so the release snaps back by itself and the
    // cancellation after it finds no drag to undo.
    sheet->dragEnded(50, 50, 400);
    EXPECT_EQ(sheet->takeTransaction().animation, OverlaySheetModel::snapBackAnimation());
    sheet->gestureCancelled();
    EXPECT_FALSE(sheet->takeTransaction().animates());
    sheet->dismissByUser(400);
    EXPECT_EQ(sheet->takeTransaction().animation, OverlaySheetModel::dismissAnimation());
}

// A host whose overlay sheet is asked for once the host has appeared;
// the sheet is green over a white host. `attached` false removes it.
struct RisingSheetScreen {
    bool reduceMotion;
    std::shared_ptr<double> progress;
    std::shared_ptr<std::function<void(bool)>> attach;
    ui::View body(ui::ViewContext& ctx) const {
        // The flag starts false and turns true on appearing, so the sheet is presented as a
        // change, which can animate, and not as part of the first build.
        auto presented = ctx.state(false);
        auto attached = ctx.state(true);
        *attach = [attached](bool a) { attached.set(a); };
        auto p = progress;
        // Passes the progress on to the test's own variable, which outlives the sheet and can
        // still be read after its removal.
        ui::Binding<double> progressBinding([p] { return *p; }, [p](double v) { *p = v; });
        ui::View host = ui::Text("Behind") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                        ui::background(ui::Color::white);
        ui::View sheet = ui::Text("Sheet") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                         ui::background(ui::Color::rgb(0, 0.5, 0));
        // The reduce-motion value and the appear hook sit outside the condition. Removing the host
        // view takes the sheet away but leaves both in place.
        return ui::If(*attached,
                      std::move(host) | overlaySheet(presented.binding(),
                                                     OverlaySheetOptions{.showsScrim = false, .presentationProgress = progressBinding},
                                                     std::move(sheet)),
                      ui::View(ui::Color::white)) |
               ui::environment<ui::AccessibilityReduceMotionKey>(reduceMotion) |
               ui::onAppear([presented] { presented.set(true); });
    }
};

TEST_F(OverlaySheetTests, TheSheetRisesUnderItsSpringUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        // Lies outside 0 to 1, so a progress that was never written is not mistaken for a real
        // one.
        auto progress = std::make_shared<double>(-1);
        auto attach = std::make_shared<std::function<void(bool)>>();
        ui::HeadlessHost::Options o;
        o.size = {200, 400};
        o.scale = 1;
        ui::HeadlessHost host(ui::View(RisingSheetScreen{reduce, progress, attach}), o);
        host.update();
        // The sheet's green has no red and the white host has full red, so the red channel alone
        // tells whether the sheet covers that height.
        const auto green = [&](double y) { return host.render()->pixelAt({100, y}).red < 0.1; };
        if (reduce) {
            // At rest at once.
            EXPECT_TRUE(green(10));
        } else {
            // Part way up a tenth of a second in: the bottom is covered,
            // the top not yet; at rest once the spring settles.
            host.advanceTime(0.1);
            EXPECT_TRUE(green(390));
            EXPECT_FALSE(green(10));
            host.advanceTime(2);
            EXPECT_TRUE(green(10));
        }
        EXPECT_DOUBLE_EQ(*progress, 1) << reduce;
        // The host's clock runs the spring and the main executor's runs the model's settling.
        // Advancing one does not advance the other, so both are needed.
        main.advance(Duration::milliseconds(400));
        host.update();
        // Modal: only the sheet's elements are shown to accessibility.
        EXPECT_TRUE(host.graph().hasModalAccessibilityElement());
        std::vector<std::string> labels;
        for (const auto& e : host.graph().accessibilityElements(false)) labels.push_back(e.label);
        EXPECT_EQ(labels, std::vector<std::string>{"Sheet"}) << reduce;
        // Gone from the tree: progress 0 whatever the phase.
        (*attach)(false);
        host.update();
        EXPECT_DOUBLE_EQ(*progress, 0) << reduce;
    }
}

struct TallDetent {
    // Ten points below the greatest height on offer, so a maximum of 500 gives 490.
    static std::optional<double> height(const ReliablePresentationDetent::Context& c) { return c.maxDetentValue - 10; }
};
struct NoDetent {
    // A custom detent may decline to give a height, which has to come through as empty and not as
    // 0.
    static std::optional<double> height(const ReliablePresentationDetent::Context&) { return std::nullopt; }
};

TEST(ReliablePresentationDetentTests, EqualityHashingAndSelectionWriteBack) {
    using D = ReliablePresentationDetent;
    EXPECT_EQ(D::height(200), D::height(200));
    EXPECT_EQ(std::hash<D>{}(D::height(200)), std::hash<D>{}(D::height(200)));
    // The kind counts as well as the number.
    EXPECT_NE(D::height(200), D::fraction(200));
    EXPECT_EQ(D::height(0.0), D::height(-0.0));
    // 0.0 and -0.0 compare equal but differ in their bits, so the hash must not be taken from the
    // raw value, or equal detents would land in different buckets of a set.
    EXPECT_EQ(std::hash<D>{}(D::height(0.0)), std::hash<D>{}(D::height(-0.0)));
    // Follows floating point comparison: a NaN is not even equal to itself.
    EXPECT_NE(D::fraction(std::nan("")), D::fraction(std::nan("")));
    // Custom detents carry no value of their own and are told apart by their type.
    EXPECT_EQ(D::custom<TallDetent>(), D::custom<TallDetent>());
    EXPECT_NE(D::custom<TallDetent>(), D::custom<NoDetent>());
    EXPECT_EQ(D::custom<TallDetent>().presentationDetent().resolvedHeight(500), 490);
    EXPECT_EQ(D::custom<NoDetent>().presentationDetent().resolvedHeight(500), std::nullopt);

    const std::vector<D> set{D::medium(), D::height(300)};
    struct Row {
        ui::PresentationDetent selected;
        D expected;
    };
    // The second argument to fromSelection is the selection so far. Large comes back as large
    // although the set does not hold it, whereas a fraction of 0.3 matches nothing in the set and
    // leaves the selection at height 300.
    for (const auto& r : std::vector<Row>{{ui::PresentationDetent::medium(), D::medium()},
                                          {ui::PresentationDetent::height(300), D::height(300)},
                                          {ui::PresentationDetent::large(), D::large()},
                                          {ui::PresentationDetent::fraction(0.3), D::height(300)}}) {
        EXPECT_EQ(D::fromSelection(set, D::height(300), r.selected), r.expected);
    }
}

// Sheet settings published by presented content.
ui::SheetConfiguration configurationOf(ui::View content) {
    // Keeps the last settings reported. Content that publishes none leaves the defaults, so the
    // result can be compared either way.
    auto seen = std::make_shared<ui::SheetConfiguration>();
    ui::HeadlessHost host(std::move(content) |
                          ui::onPreferenceChange<ui::SheetConfigurationKey>([seen](const ui::SheetConfiguration& c) { *seen = c; }));
    host.update();
    return *seen;
}

TEST(SheetModifiersTests, SelfSizingSheetRestsAtItsMeasuredHeight) {
    // With nothing measured yet there is no height to add the 44 to, so the sheet starts out
    // large.
    EXPECT_EQ(selfSizingSheetDetent(std::nullopt, 44), ui::PresentationDetent::large());
    auto content = ui::Rectangle().fill(ui::Color::blue) | ui::frame(ui::FlexibleFrame{.idealHeight = 320});
    EXPECT_EQ(configurationOf(content | selfSizingSheet()).detents,
              std::vector{ui::PresentationDetent::height(320)});
    EXPECT_EQ(configurationOf(content | selfSizingSheet(44)).detents,
              std::vector{ui::PresentationDetent::height(364)});
    // The outer optional says whether a radius was set at all, the inner one which.
    EXPECT_EQ(configurationOf(content | selfSizingSheet()).cornerRadius, std::optional(std::optional(28.0)));
    // Declared part way down, so only the check below runs at level 26.
    ui::ScopedPlatformVersion glass({26, 0, 0});
    // Set, but without a number. The in_place form is needed because plain nullopt would leave the
    // outer optional empty, which means not set.
    EXPECT_EQ(configurationOf(content | selfSizingSheet()).cornerRadius, std::optional<std::optional<double>>(std::in_place));
}

// A sheet rests at the caller's selected detent when the set holds it,
// else at the lowest, which it writes back; the heights follow the height
// available (the presenting window's) when that changes.
struct DetentSheet {
    ReliablePresentationDetent initial;
    std::shared_ptr<std::optional<ReliablePresentationDetent>> written;
    ui::View body(ui::ViewContext& ctx) const {
        auto selection = ctx.state(initial);
        auto w = written;
        // The setter records each write before passing it to the state. The initial selection does
        // not go through it, so a recorded value can only be one the sheet wrote back.
        ui::Binding<ReliablePresentationDetent> binding([selection] { return *selection; },
                                                       [selection, w](ReliablePresentationDetent d) {
                                                           *w = d;
                                                           selection.set(d);
                                                       });
        return ui::Rectangle().fill(ui::Color::blue) |
               reliablePresentationDetents({ReliablePresentationDetent::medium(), ReliablePresentationDetent::height(300),
                                            ReliablePresentationDetent::fraction(0.9)},
                                           binding) |
               ui::accessibilityIdentifier("sheet");
    }
};

TEST(SheetModifiersTests, SheetRestsAtTheSelectionWritesItsDetentBackAndFollowsTheHeightAvailable) {
    struct Row {
        const char* name;
        ReliablePresentationDetent selected;
        double height800, height500;
        std::optional<ReliablePresentationDetent> written;
    };
    // Medium is half the height available, 400 of 800 and 250 of 500. In the last row the lowest
    // detent at 800 is height 300, and it is written back as the selection. At 500 medium would be
    // lower at 250, yet the sheet stays at 300, as it now has a selection that the set holds.
    const std::vector<Row> rows{
        {"the selection, applied", ReliablePresentationDetent::medium(), 400, 250, std::nullopt},
        {"a fraction follows the height available", ReliablePresentationDetent::fraction(0.9), 720, 450, std::nullopt},
        {"a selection outside the set rests low and is written back", ReliablePresentationDetent::large(), 300, 300,
         ReliablePresentationDetent::height(300)},
    };
    for (const auto& r : rows) {
        auto written = std::make_shared<std::optional<ReliablePresentationDetent>>();
        const auto root = [&](double available) {
            return ui::sheetContainer(ui::View(DetentSheet{r.selected, written}), available, nullptr);
        };
        // The window stays 800 points tall throughout; only the height passed to the container
        // changes. The sheet therefore has to follow that value and not the size of its host.
        ui::HeadlessHost host(root(800), {.size = {400, 800}, .scale = 1});
        host.update();
        EXPECT_DOUBLE_EQ(host.frame("sheet").size.height, r.height800) << r.name;
        // The new root has the same shape, so the state with the selection lives on. The last row
        // depends on this.
        host.graph().setRoot(root(500));
        host.update();
        EXPECT_DOUBLE_EQ(host.frame("sheet").size.height, r.height500) << r.name;
        EXPECT_EQ(*written, r.written) << r.name;
    }
}

// Where the shown copy of a view is (a fit-or-scroll choice keeps the
// other candidate too, without a frame).
ui::Rect shownFrame(ui::HeadlessHost& host, const std::string& identifier) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.identifier == identifier && e.frame.width() > 0) return e.frame;
    return {};
}

TEST(SheetModifiersTests, ContentThatCannotKeepToTheSheetScrollsToItsBottomRow) {
    // Default-sized content (at least 660 tall) with its actions at the
    // bottom, in sheets shorter and taller than that.
    auto content = ui::VStack({ui::Text("Title") | ui::accessibilityIdentifier("title"), ui::Spacer(),
                               ui::Text("Done") | ui::accessibilityIdentifier("done")}) |
                   frameConstraints(PresentationStyle::defaultSize());
    // One height below and one above the 660 points that the content needs.
    for (const double height : {300.0, 700.0}) {
        SCOPED_TRACE(height);
        ui::HeadlessHost host(ui::sheetContainer(content, 800, nullptr), {.size = {700, height}, .scale = 1});
        host.update();
        // Its least size (a sheet window's minimum) is the content's own.
        EXPECT_EQ(host.graph().sizeThatFits(ui::ProposedViewSize::zero()), (ui::Size{700, 660}));
        const bool fits = height >= 660;
        // The title is in view at both heights: content that does not fit starts at its top and is
        // not centred, which would cut off both ends.
        EXPECT_EQ(shownFrame(host, "title").minY() >= 0, true);
        EXPECT_EQ(shownFrame(host, "done").maxY() <= height, fits) << "only a tall enough sheet shows the bottom row at once";
        // When everything fits there is nothing to scroll.
        if (fits) continue;
        // Far more than the 660 - 300 = 360 points there are to scroll, so the view stops at its
        // end, where the last row has to be visible.
        host.scroll({350, height / 2}, 0, 1000);
        host.update();
        EXPECT_LE(shownFrame(host, "done").maxY(), height) << "the bottom row scrolls into the sheet";
        EXPECT_GE(shownFrame(host, "done").minY(), 0);
    }
}

TEST(SheetModifiersTests, SheetLookBeforeAndAfterGlass) {
    auto content = ui::Rectangle().fill(ui::Color::blue);
    EXPECT_EQ(configurationOf(content | defaultSheetDetents()).detents,
              (std::vector{ui::PresentationDetent::fraction(0.48), ui::PresentationDetent::large()}));
    // One level on each side of 26, where the custom background is dropped and the corner radius
    // is left without a number.
    for (int major : {15, 26}) {
        ui::ScopedPlatformVersion version({major, 0, 0});
        auto c = configurationOf(content | sheetBackgroundBeforeGlass(ui::Color::red) | sheetCornerRadiusBeforeGlass());
        EXPECT_EQ(c.background.has_value(), major < 26) << major;
        EXPECT_EQ(c.cornerRadius, major < 26 ? std::optional(std::optional(28.0)) : std::optional<std::optional<double>>(std::in_place));
    }
}

// The overlay sheet drawn over a white host: the scrim shows where the
// dragged sheet uncovers the host, at 0.32 × (1 − offset / H).
struct ScrimScreen {
    std::shared_ptr<int> dismissed;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(true);
        auto d = dismissed;
        return ui::Rectangle().fill(ui::Color::white) |
               overlaySheet(presented.binding(), OverlaySheetOptions{.onDismiss = [d] { ++*d; }},
                            ui::Text("Sheet") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                                ui::background(ui::Color::rgb(0, 0.5, 0)));
    }
};

// Checks the drawing and not the model's numbers. A 100 point drag moves the sheet's top to 100,
// so y 50 shows the host under the scrim and y 150 is still the sheet.
TEST_F(OverlaySheetTests, ScrimPixelsFollowTheDraggedSheet) {
    auto dismissedCount = std::make_shared<int>(0);
    ui::HeadlessHost::Options o;
    o.size = {200, 400};
    o.scale = 1;
    ui::HeadlessHost host(ui::View(ScrimScreen{dismissedCount}), o);
    // Settles the model's phase; the line after it lets the drawn spring come to rest. Without
    // both the drag would start from a sheet still on its way up.
    main.advance(Duration::milliseconds(400));
    host.advanceTime(2);
    // Fully shown: the sheet covers the host.
    EXPECT_NEAR(host.render()->pixelAt({100, 50}).green, 0.5, 0.02);
    // The last argument leaves the pointer down, so the picture is taken in mid-drag.
    host.drag({100, 200}, {100, 300}, 4, 0.4, false);
    auto bitmap = host.render();
    // The scrim is black over white: at an offset of 100 / 400 it has an opacity of 0.32 × 0.75 =
    // 0.24, which leaves 0.76 in each channel.
    const double scrimmedWhite = 1 - 0.32 * 0.75;
    EXPECT_NEAR(bitmap->pixelAt({100, 50}).red, scrimmedWhite, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({100, 50}).green, scrimmedWhite, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({100, 150}).green, 0.5, 0.02);
    // Released past 0.24 H: dismissed; after the settle nothing is drawn.
    host.pointerUp({100, 300});
    // The release at 100 points is past 96. As before, the animation and the model's settling run
    // on separate clocks, and the dismissal is reported by the second.
    host.advanceTime(1);
    main.advance(Duration::milliseconds(400));
    host.update();
    EXPECT_EQ(*dismissedCount, 1);
    EXPECT_NEAR(host.render()->pixelAt({100, 50}).green, 1, 0.02);
}

// The escape action (an assistive technology's, or the Escape key the
// host hands on) dismisses the sheet and clears the flag.
TEST_F(OverlaySheetTests, EscapeDismissesTheSheet) {
    auto dismissedCount = std::make_shared<int>(0);
    ui::HeadlessHost::Options o;
    o.size = {200, 400};
    o.scale = 1;
    ui::HeadlessHost host(ui::View(ScrimScreen{dismissedCount}), o);
    main.advance(Duration::milliseconds(400));
    host.update();
    // True means that something took the action. After the dismissal the same call has to return
    // false, so a host can tell that Escape is free for other uses.
    EXPECT_TRUE(host.graph().performAccessibilityEscape());
    main.advance(Duration::milliseconds(400));
    host.update();
    EXPECT_EQ(*dismissedCount, 1);
    EXPECT_FALSE(host.graph().hasModalAccessibilityElement());
    EXPECT_FALSE(host.graph().performAccessibilityEscape());
}

// The animation behaviour and the configuration callback are left out of equality, and so of the
// hash, which has to agree for equal values. A callback could not be compared anyway, since
// std::function has no such operator. Title and size do count, the size down to a single point.
TEST(PresentationStyleTests, WindowOptionsIgnoreAnimationAndConfiguration) {
    IndependentModalWindowPresentationOptions a, b;
    a.windowTitle = b.windowTitle = "Settings";
    a.initialSize = b.initialSize = ui::Size{400, 300};
    b.animationBehavior = IndependentModalWindowPresentationOptions::AnimationBehavior::none;
    b.windowConfiguration = [](NSWindow&) {};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<IndependentModalWindowPresentationOptions>{}(a), std::hash<IndependentModalWindowPresentationOptions>{}(b));
    b.initialSize = ui::Size{400, 301};
    EXPECT_NE(a, b);
    const auto size = PresentationStyle::defaultSize();
    EXPECT_EQ(size.min, (SizeConstraints::Constraint{700, 660}));
    // The width is fixed at 700, being both minimum and maximum, while the height has no upper
    // bound.
    EXPECT_EQ(size.max, (SizeConstraints::Constraint{700, std::nullopt}));
}

}  // namespace presentation_models_tests
