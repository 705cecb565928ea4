// Change effects, staggered transitions, fit-or-scroll, reserved lines and
// the animation helpers.

#include <gtest/gtest.h>

#include "nvk/AnimationHelpers.h"
#include "nvk/ChangeEffect.h"
#include "nvk/FitOrScroll.h"
#include "nvk/MainExecutor.h"
#include "nvk/StaggeredTransition.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Text.h"

namespace nvk::animation_toolkit_tests {

using namespace nvk::ui;

// Records the presented count: the count is the modifier's animatable data.
struct CountRecorder {
    std::int64_t count;
    std::shared_ptr<double> seen;
    View body(View content) const {
        // During an animation the closure gets the values in between, so seen can hold 0.5 on the
        // way from 0 to 1. The content is returned unchanged; the recorder only observes.
        return animatableValue(static_cast<double>(count), [seen = seen, content](double v) {
            *seen = v;
            return content;
        });
    }
};

// The animation is linear over one second, so the elapsed seconds equal the progress and the tests
// can expect exact fractions.
AnyChangeEffect recordingEffect(std::shared_ptr<double> seen, bool animated, double cooldown) {
    return AnyChangeEffect::makeModifier<CountRecorder>(
        animated, Animation::linear(1), [seen](std::int64_t n) { return CountRecorder{n, seen}; }, cooldown);
}

template <class T>
struct Watcher {
    // Hands the body's state to the test so it can change the value from outside. It is filled
    // when the body runs, so the host must be built before the test calls set.
    std::shared_ptr<std::optional<State<T>>> out;
    std::function<View(const T&)> make;
    T initial;
    View body(ViewContext& ctx) const {
        auto v = ctx.state(initial);
        *out = v;
        return make(v.get());
    }
};

class ChangeEffectTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    // Starts at -1, which no count gives, so a recorder that never ran differs from one that
    // recorded 0.
    std::shared_ptr<double> seen = std::make_shared<double>(-1);
    // On the virtual clock, cooldowns and delays pass only when a test advances the time, not with
    // the speed of the machine.
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // The executor is shared, so pending work is run before the real clock returns; otherwise
        // it could run in a later test.
        main.runUntilIdle();
        main.useRealClock();
    }
    static HeadlessHost::Options small() {
        HeadlessHost::Options o;
        o.size = {40, 40};
        o.scale = 1;
        return o;
    }
    // Moves the executor's clock, which cooldowns, delays and timers use, then updates the host so
    // the new count reaches the recorder. Tests of running animations call host.advanceTime
    // instead.
    void advance(HeadlessHost& host, double seconds) {
        main.advance(Duration::seconds(seconds));
        host.update();
    }
};

// The changes come at 0, 0.2, 0.5, 0.6 and 0.9 s with a cooldown of 0.33 s. The one at 0.2 is too
// early, the one at 0.5 counts, and -1 at 0.6 is disabled by the predicate. The change to 4 comes
// 0.4 s after the last counted one and counts; had the disabled change restarted the cooldown,
// only 0.3 s would have passed and it would be dropped.
TEST_F(ChangeEffectTests, CooldownIsStrictAndDisabledChangesLeaveNoTrace) {
    auto value = std::make_shared<std::optional<State<int>>>();
    auto effect = recordingEffect(seen, false, 0.33);
    HeadlessHost host(Watcher<int>{value,
                                   [effect](const int& v) {
                                       return View(Color::white) | changeEffect<int>(effect, v, [](const int& n) { return n >= 0; });
                                   },
                                   0},
                      small());
    EXPECT_EQ(*seen, 0);
    auto set = [&](int v) {
        (*value)->set(v);
        host.update();
    };
    set(1);
    EXPECT_EQ(*seen, 1) << "delay 0: counted at once";
    advance(host, 0.2);
    set(2);
    EXPECT_EQ(*seen, 1) << "0.2 s after the last counted change";
    advance(host, 0.3);
    set(3);
    EXPECT_EQ(*seen, 2) << "0.5 s after the first";
    advance(host, 0.1);
    set(-1);
    EXPECT_EQ(*seen, 2);
    advance(host, 0.3);
    set(4);
    EXPECT_EQ(*seen, 3) << "the disabled change did not move the last update";

    // Exactly the cooldown after the last counted change: dropped.
    auto exact = recordingEffect(seen, false, 0.5);
    *seen = -1;
    auto value2 = std::make_shared<std::optional<State<int>>>();
    // A second host has its own count and last update, so the first half's changes cannot affect
    // the boundary check.
    HeadlessHost host2(Watcher<int>{value2, [exact](const int& v) { return View(Color::white) | changeEffect<int>(exact, v); }, 0},
                       small());
    (*value2)->set(1);
    host2.update();
    // 0.5 has an exact binary value, so this tests equality with the cooldown and not a rounding
    // error beside it.
    advance(host2, 0.5);
    (*value2)->set(2);
    host2.update();
    EXPECT_EQ(*seen, 1);
}

// The value turns true at 0 s and false at 0.1 s. At 0.4 s nothing is counted yet, and at 0.5 s
// the first change counts with the value it had, true, not with the current false.
TEST_F(ChangeEffectTests, DelayedCheckUsesTheValuesOfItsOwnChange) {
    auto value = std::make_shared<std::optional<State<bool>>>();
    auto effect = recordingEffect(seen, false, 0).delayed(0.5);
    HeadlessHost host(Watcher<bool>{value,
                                    [effect](const bool& v) {
                                        return View(Color::white) | changeEffect<bool>(effect, v, [](const bool& b) { return b; });
                                    },
                                    false},
                      small());
    (*value)->set(true);
    host.update();
    advance(host, 0.1);
    (*value)->set(false);
    host.update();
    advance(host, 0.3);
    EXPECT_EQ(*seen, 0);
    advance(host, 0.1);
    EXPECT_EQ(*seen, 1) << "false to true, counted 0.5 s later although the value went back";
    // Goes well past 0.6 s, when the delayed check of the change back to false is due, to show
    // that this one adds nothing.
    advance(host, 0.5);
    EXPECT_EQ(*seen, 1);
}

TEST_F(ChangeEffectTests, CountChangesAnimateOnlyWhenTheEffectAnimates) {
    for (bool animated : {true, false}) {
        auto value = std::make_shared<std::optional<State<int>>>();
        auto effect = recordingEffect(seen, animated, 0);
        HeadlessHost host(Watcher<int>{value, [effect](const int& v) { return View(Color::white) | changeEffect<int>(effect, v); }, 0},
                          small());
        (*value)->set(1);
        host.update();
        // Half of the one-second linear animation: the animated count is at 0.5, while the other
        // has already jumped to 1.
        host.advanceTime(0.5);
        EXPECT_NEAR(*seen, animated ? 0.5 : 1, 1e-9) << animated;
        host.advanceTime(0.5);
        EXPECT_EQ(*seen, 1);
    }
}

// The timer ticks at once and then after 1 s and 2 s, which makes 3 when enabled.
TEST_F(ChangeEffectTests, RepeatingEffectCountsTicksOnlyWhileEnabled) {
    auto timer = std::make_shared<SharedRepeatingTimer>(1.0);
    for (bool enabled : {true, false}) {
        *seen = -1;
        // Cooldown and delay are both longer than the 2 s the test runs, so if either were applied
        // the count could not reach 3.
        auto effect = recordingEffect(seen, false, 10).delayed(10);
        HeadlessHost host(View(Color::white) | repeatingChangeEffect(effect, timer, enabled), small());
        // Lets the immediate tick arrive before the clock is moved.
        main.runUntilIdle();
        host.update();
        advance(host, 2);
        // The disabled case expects 0 and not -1, as the recorder still runs with its starting
        // count.
        EXPECT_EQ(*seen, enabled ? 3 : 0) << "immediate tick, then one a second; cooldown and delay play no part";
    }
}

// MARK: Staggered transition

struct Calls {
    std::vector<std::pair<std::size_t, std::size_t>> seen;  // index, reversed index
};

// Children are 20 wide without spacing, so the row's width tells how many are shown. Child i
// starts its one-second fade after i seconds.
View staggered(bool visible, std::shared_ptr<Calls> calls, int count) {
    std::vector<View> children;
    for (int i = 0; i < count; ++i) children.push_back(View(Color::rgb(1, 0, 0)) | frame(20, 20));
    return HStack({.spacing = 0}, {View(StaggeredTransition(
                                       visible,
                                       [calls](const StaggeredTransitionContext& c) {
                                           calls->seen.emplace_back(c.index, c.reversedIndex());
                                           double delay = static_cast<double>(c.index);
                                           return AnyTransition::opacity().animation(Animation::linear(1).delay(delay));
                                       },
                                       Group(std::move(children))))});
}

// The reversed index counts from the end, so with three children index 0 pairs with 2. The hidden
// row expects the same calls as the visible one though its width is 0, and no children means no
// calls.
TEST(StaggeredTransitionTests, ContextsCarryIndicesAndHiddenChildrenAreStillAsked) {
    struct Case {
        bool visible;
        int count;
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        double width;
    };
    const Case cases[] = {
        {true, 3, {{0, 2}, {1, 1}, {2, 0}}, 60},
        {false, 3, {{0, 2}, {1, 1}, {2, 0}}, 0},
        {true, 1, {{0, 0}}, 20},
        {true, 0, {}, 0},
    };
    for (const auto& c : cases) {
        auto calls = std::make_shared<Calls>();
        HeadlessHost::Options o;
        // The host takes the content's size, so host.size() gives the width of the row.
        o.sizeToFit = true;
        HeadlessHost host(staggered(c.visible, calls, c.count), o);
        EXPECT_EQ(calls->seen, c.calls) << c.count << c.visible;
        EXPECT_EQ(host.size().width, c.width) << c.count << c.visible;
    }
}

TEST(StaggeredTransitionTests, ChildrenEnterOneAfterAnother) {
    auto calls = std::make_shared<Calls>();
    auto visible = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost::Options o;
    o.size = {60, 20};
    o.scale = 1;
    o.background = Color::white;
    HeadlessHost host(Watcher<bool>{visible, [calls](const bool& v) { return staggered(v, calls, 3); }, false}, o);
    withAnimation(Animation::linear(1), [&] { (*visible)->set(true); });
    // At 1.5 s the first child's fade is over, the second, running from 1 to 2 s, is half done,
    // and the third has not begun. Red over white leaves green at 0, 0.5 and 1 in that order.
    host.advanceTime(1.5);
    auto bitmap = host.render();
    // The sample points 10, 30 and 50 are the centres of the three children.
    EXPECT_NEAR(bitmap->pixelAt({10, 10}).green, 0, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({30, 10}).green, 0.5, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({50, 10}).green, 1, 0.02);
    // This brings the time to 3.5 s, past the end of the third fade at 3 s.
    host.advanceTime(2);
    EXPECT_NEAR(host.render()->pixelAt({50, 10}).green, 0, 0.02);
}

TEST(StaggeredTransitionTests, AnyTransitionMovesLikeTheMoveTransition) {
    // Renders the same insertion with either modifier; own selects anyTransition. Everything else
    // is equal, so a differing pixel comes from the modifier.
    auto make = [](bool own) {
        auto on = std::make_shared<std::optional<State<bool>>>();
        HeadlessHost::Options o;
        o.size = {40, 40};
        o.scale = 1;
        o.background = Color::white;
        auto t = AnyTransition::move(Edge::trailing);
        auto host = std::make_unique<HeadlessHost>(
            Watcher<bool>{on,
                          [own, t](const bool& v) {
                              View red = View(Color::rgb(1, 0, 0));
                              return ZStack({View(Color::clear), If(v, own ? red | anyTransition(t) : red | transition(t))});
                          },
                          false},
            o);
        withAnimation(Animation::linear(1), [&] { (*on)->set(true); });
        // After a quarter of the linear move the red view is still 30 of its 40 points off, so it
        // covers x from 30 to 40.
        host->advanceTime(0.25);
        return host->render();
    };
    auto a = make(true), b = make(false);
    for (double x : {5.0, 15.0, 25.0, 35.0}) EXPECT_EQ(a->pixelAt({x, 20}), b->pixelAt({x, 20})) << x;
    // Equal pixels alone would also pass if nothing moved, so these two check that the left is
    // still white and the right already red.
    EXPECT_NEAR(a->pixelAt({5, 20}).green, 1, 0.02);
    EXPECT_NEAR(a->pixelAt({35, 20}).green, 0, 0.02);
}

// MARK: Fit-or-scroll, reserved lines, conditional transition

TEST(FitOrScrollTests, ScrollsOnlyWhenTheContentDoesNotFit) {
    // Two rows fit in the height of 200 and forty do not, which covers both outcomes.
    for (int lines : {2, 40}) {
        std::vector<View> rows;
        for (int i = 0; i < lines; ++i) rows.push_back(Text("Row " + std::to_string(i)) | accessibilityIdentifier("row"));
        HeadlessHost::Options o;
        o.size = {200, 200};
        HeadlessHost host(VStack(std::move(rows)) | scrollIfNeeded(Axis::vertical, false), o);
        auto found = host.graph().root();
        bool scrolls = false;
        // A std::function, because the lambda calls itself by name for the children.
        std::function<void(const NodePtr&)> visit = [&](const NodePtr& n) {
            // A node taller than the host shows that the content kept its full height inside a
            // scroll view. The extra 0.5 allows for rounding.
            if (n->frame.height() > 200.5) scrolls = true;
            for (auto& c : n->children) visit(c);
        };
        visit(found);
        EXPECT_EQ(scrolls, lines == 40) << lines;
        // The rows must be reachable in both cases, scrolled or not.
        EXPECT_TRUE(host.element("row").has_value());
    }
}

TEST(FitOrScrollTests, ReservedLinesKeepTheHeightAndHideThePlaceholder) {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    double one = HeadlessHost(Text("Label"), o).size().height;
    double three = HeadlessHost(Text("Label") | reservingLines(3), o).size().height;
    // Allows a fifth of a line, since three lines of text need not be exactly three times as high
    // as one.
    EXPECT_NEAR(three, 3 * one, one * 0.2);
    // A count of zero or below reserves nothing and leaves the height of the single line.
    for (int n : {0, -2, 1}) EXPECT_NEAR(HeadlessHost(Text("Label") | reservingLines(n), o).size().height, one, 0.5) << n;
    HeadlessHost host(Text("Label") | reservingLines(3), o);
    auto elements = host.graph().accessibilityElements(false);
    // Three lines are reserved but a reader must find one element, the real label; a second would
    // be the placeholder.
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].label, "Label");
}

// Two boxes of height 10 without spacing give 20. With false the first is left out of the layout,
// not just made invisible, so 10 remains.
TEST(FitOrScrollTests, InsertedWithTransitionFalseTakesNoSpace) {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    auto shown = HeadlessHost(VStack({.spacing = 0}, {View(Color::red) | frame(10, 10) | insertedWithTransition(AnyTransition::opacity(), true),
                                                      View(Color::blue) | frame(10, 10)}),
                              o);
    auto gone = HeadlessHost(VStack({.spacing = 0}, {View(Color::red) | frame(10, 10) | insertedWithTransition(AnyTransition::opacity(), false),
                                                     View(Color::blue) | frame(10, 10)}),
                             o);
    EXPECT_EQ(shown.size().height, 20);
    EXPECT_EQ(gone.size().height, 10);
}

TEST(AnimationHelpersTests, DisablingTransactionAndBuildSwitch) {
    auto t = disablingAnimations();
    EXPECT_TRUE(t.disablesAnimations);
    EXPECT_FALSE(t.animation.has_value());
    EXPECT_EQ(ifAnimationsEnabled(Animation::easeIn(0.2)), Animation::easeIn(0.2));
    // No animation given must stay none and not become a default one.
    EXPECT_FALSE(ifAnimationsEnabled(std::nullopt).has_value());
}

}  // namespace nvk::animation_toolkit_tests
