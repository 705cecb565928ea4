/*
 * Checks how VisibilityTracker decides that a view is visible and when it then runs its action.
 * The first tests hand frames directly to a tracker, which compares the visible fraction with a
 * minimum; the later ones move a hosted view and step a virtual clock. The container rectangle
 * comes from a provider shared by all trackers, so a test that sets one also puts back nullptr.
 * With a duration, becoming visible only starts a wait on MainExecutor, and the action depends on
 * a second measurement at its end.
 */
#include <gtest/gtest.h>

#include "nvk/MainExecutor.h"
#include "nvk/VisibilityTracker.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"

#include <functional>
#include <memory>

namespace nvk {
namespace visibility_tracker_tests {

TEST(VisibleFractionTests, AgainstThresholdsWithTheInsetContainer) {
    // With the container ending at x = 400, a frame from 350 to 450 has 50 of its 100 units
    // inside, a fraction of 0.5. Starting at 351 leaves 49, or 0.49, which is below a minimum of
    // one half.
    struct Case {
        const char* what;
        Rect frame;
        // Given as top, leading, bottom, trailing: {0, 60, 0, 0} moves the left edge to 60, so a
        // frame from 0 to 50 is fully outside.
        ui::EdgeInsets insets;
        // Limited to the range 0 to 1. At 0 even a frame far outside or without width counts as
        // visible, since a fraction of 0 reaches the minimum.
        double minimum;
        bool visible;
    };
    // The container: 400 x 300 at the origin.
    const std::vector<Case> table{
        {"inside", {10, 10, 100, 100}, {}, 1, true},
        {"exactly half in, minimum half", {350, 10, 100, 100}, {}, 0.5, true},
        {"a little less than half", {351, 10, 100, 100}, {}, 0.5, false},
        {"zero width, positive minimum", {10, 10, 0, 100}, {}, 0.01, false},
        {"zero width, minimum 0", {10, 10, 0, 100}, {}, 0, true},
        {"outside, minimum 0 still counts", {900, 900, 10, 10}, {}, 0, true},
        {"1.5 means fully", {350, 10, 100, 100}, {}, 1.5, false},
        {"-0.2 means 0", {900, 900, 10, 10}, {}, -0.2, true},
        {"negative size is standardised", {110, 110, -100, -100}, {}, 1, true},
        // Insets, y pointing down: x + left, y + top, width - (left + right), height - (top + bottom).
        {"leading inset covers it", {0, 100, 50, 50}, {0, 60, 0, 0}, 0.01, false},
        {"top inset covers the top strip", {0, 0, 100, 40}, {50, 0, 0, 0}, 0.01, false},
        {"top inset leaves the bottom strip", {0, 260, 100, 40}, {50, 0, 0, 0}, 1, true},
        {"bottom inset covers the bottom strip", {0, 260, 100, 40}, {0, 0, 50, 0}, 0.01, false},
        {"bottom inset leaves the top strip", {0, 0, 100, 40}, {0, 0, 50, 0}, 1, true},
    };
    VisibilityTracker::setContainerProvider([] { return Rect{0, 0, 400, 300}; });
    for (const auto& c : table) {
        int fired = 0;
        // With a zero duration the action runs inside evaluateVisibility, so fired can be read
        // straight afterwards without moving a clock.
        auto tracker = std::make_shared<VisibilityTracker>(c.minimum, Duration::zero(), false, c.insets, [&] { ++fired; });
        tracker->setLatestFrame(c.frame);
        tracker->evaluateVisibility();
        EXPECT_EQ(fired == 1, c.visible) << c.what << " fraction " << tracker->currentFraction();
    }
    VisibilityTracker::setContainerProvider(nullptr);
    EXPECT_DOUBLE_EQ(VisibilityTracker::visibleFraction({350, 0, 100, 100}, {0, 0, 400, 300}), 0.5);
    // An empty container yields 0 for a frame that has a size of its own.
    EXPECT_EQ(VisibilityTracker::visibleFraction({0, 0, 100, 100}, {}), 0) << "no container";
}

TEST(VisibleFractionTests, RightToLeftPutsTheLeadingInsetOnTheRight) {
    VisibilityTracker::setContainerProvider([] { return Rect{0, 0, 400, 300}; });
    VisibilityTracker tracker(1, Duration::zero(), false, {0, 100, 0, 0}, [] {});
    tracker.setContainerBoundsInsets({0, 100, 0, 0}, ui::LayoutDirection::rightToLeft);
    // The leading inset of 100 comes off the right edge here, so x stays 0 and the width falls
    // from 400 to 300.
    EXPECT_EQ(tracker.insetContainer(), (Rect{0, 0, 300, 300}));
    tracker.setContainerBoundsInsets({0, 100, 0, 0}, ui::LayoutDirection::leftToRight);
    // The new insets start again from the full container. Had they been added to the earlier ones,
    // the width would be 200.
    EXPECT_EQ(tracker.insetContainer(), (Rect{100, 0, 300, 300}));
    VisibilityTracker::setContainerProvider(nullptr);
}

TEST(VisibleFractionTests, WithoutAMainWindowNothingWithAPositiveMinimumIsVisible) {
    EXPECT_EQ(VisibilityTracker::mainWindowContainer(), Rect{});
    int fired = 0;
    // The minimum has to be above 0, because a minimum of 0 is met even without a container.
    VisibilityTracker tracker(0.1, Duration::zero(), false, {}, [&] { ++fired; });
    tracker.setLatestFrame({0, 0, 10, 10});
    tracker.evaluateVisibility();
    EXPECT_EQ(fired, 0);
}

// A 100 x 100 view whose centre a test moves around a 400 x 300 window.
struct Mover {
    // Filled by body with a setter for the view's x, so it can be called only once a host has
    // built the view.
    std::shared_ptr<std::function<void(double)>> moveTo;
    std::shared_ptr<int> fired;
    Duration duration;
    bool once;
    ui::View body(ui::ViewContext& ctx) const {
        // Centred at 200 and 150, the view spans 150 to 250 across and 100 to 200 down, so it
        // starts fully inside the window.
        auto x = ctx.state(200.0);
        *moveTo = [x](double v) { x.set(v); };
        // The action keeps its own shared pointer to the counter, so it does not depend on this
        // Mover still existing.
        auto count = fired;
        return ui::Rectangle().fill(ui::Color::rgb(0, 0, 1)) | ui::frame(100, 100) |
               onVisible(0.5, duration, once, {}, [count] { ++*count; }) | ui::position(x.get(), 150);
    }
};

class DelayedVisibilityTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Time now moves only through main.advance, so a wait of seconds costs nothing and ends at
        // an exact point.
        main.useVirtualClock();
        VisibilityTracker::setContainerProvider([] { return Rect{0, 0, 400, 300}; });
    }
    void TearDown() override {
        // The executor is shared between tests. Jobs left over are run while the virtual clock is
        // still on, so none reaches the next test.
        main.runUntilIdle();
        main.useRealClock();
        VisibilityTracker::setContainerProvider(nullptr);
    }
    void move(ui::HeadlessHost& host, double x) {
        (*moveTo)(x);
        // The setter only changes state; the update lays the view out again, so the tracker has
        // the new frame before the test goes on.
        host.update();
    }
    MainExecutor& main = MainExecutor::shared();
    std::shared_ptr<std::function<void(double)>> moveTo = std::make_shared<std::function<void(double)>>();
    std::shared_ptr<int> fired = std::make_shared<int>(0);
};

TEST_F(DelayedVisibilityTests, LeavingBeforeTheDurationCancelsAndComingBackWaitsAFullDurationAgain) {
    ui::HeadlessHost host(Mover{moveTo, fired, Duration::seconds(1), false}, {.size = {400, 300}});
    // 600 of the 1000 ms, so the first check is still waiting when the view leaves.
    main.advance(Duration::milliseconds(600));
    move(host, 1000);  // out: the pending check is cancelled
    main.advance(Duration::seconds(2));
    EXPECT_EQ(*fired, 0);
    move(host, 200);
    // Together with the 600 ms from before this would be past one second, so an action here would
    // mean that the old wait was carried over.
    main.advance(Duration::milliseconds(900));
    EXPECT_EQ(*fired, 0) << "a new full-length wait";
    main.advance(Duration::milliseconds(100));
    EXPECT_EQ(*fired, 1);
}

TEST_F(DelayedVisibilityTests, TheCheckAfterTheWaitMeasuresAgainAndOnceMeansOnce) {
    ui::HeadlessHost host(Mover{moveTo, fired, Duration::seconds(1), true}, {.size = {400, 300}});
    // The window shrinks while the check waits; nothing evaluates in
    // between, so only the check's own measurement can see it.
    VisibilityTracker::setContainerProvider([] { return Rect{0, 0, 100, 300}; });
    main.advance(Duration::seconds(1));
    // The view spans 150 to 250 while the container now ends at 100, so the second measurement
    // gives 0. The failed check does not use up the single firing either.
    EXPECT_EQ(*fired, 0);
    VisibilityTracker::setContainerProvider([] { return Rect{0, 0, 400, 300}; });
    // Restoring the provider measures nothing by itself; the move is what starts a new wait.
    // Centred at 350, the view spans 300 to 400, inside the restored container.
    move(host, 350);  // exactly half in: visible (greater or equal)
    main.advance(Duration::seconds(1));
    EXPECT_EQ(*fired, 1);
    // The view stays visible through both moves, so without the once flag they would start further
    // checks.
    move(host, 200);
    move(host, 210);
    main.advance(Duration::seconds(5));
    EXPECT_EQ(*fired, 1) << "once";
}

TEST_F(DelayedVisibilityTests, WithoutADurationEveryVisibleEvaluationFiresAndTheTaskDiesWithItsView) {
    {
        ui::HeadlessHost host(Mover{moveTo, fired, Duration::zero(), false}, {.size = {400, 300}});
        move(host, 210);
        move(host, 220);
        EXPECT_EQ(*fired, 3) << "appear and two moves";
    }
    *fired = 0;
    {
        // The host is destroyed at the end of this block with its check still waiting. Advancing
        // the clock afterwards must not run the action.
        ui::HeadlessHost host(Mover{moveTo, fired, Duration::seconds(1), false}, {.size = {400, 300}});
    }
    main.advance(Duration::seconds(2));
    EXPECT_EQ(*fired, 0) << "gone with its view";
}

}  // namespace visibility_tracker_tests
}  // namespace nvk
