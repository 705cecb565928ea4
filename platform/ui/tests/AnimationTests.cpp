// Animations on the virtual clock: timing curves and springs, explicit,
// implicit and scoped animations, transactions, interpolated drawing and
// transitions.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DrawingEffect.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/MatchedGeometry.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

using namespace nvk::ui;

namespace animation_tests {

// Red over the white window lowers the green channel from 1 to 0 and leaves red at 1, so a test
// can read coverage from green: red at opacity 0.6 gives a green of 0.4.
const Color kRed = Color::rgb(1, 0, 0);

// A view of one Boolean state, built by `make`; `out` receives the state.
struct Switch {
    // Shared between the fixture and the view, so that the test can reach the state handle which
    // exists only once the body has run.
    std::shared_ptr<std::optional<State<bool>>> out;
    std::function<View(bool)> make;
    View body(ViewContext& ctx) const {
        auto on = ctx.state(false);
        *out = on;
        return make(on.get());
    }
};

// Hosts a Switch in a small window and lets a test flip its state. The members' order matters:
// `on` and `seen` are passed to the host's initializer and so must be constructed before it.
struct Fixture {
    std::shared_ptr<std::optional<State<bool>>> on = std::make_shared<std::optional<State<bool>>>();
    // Starts at -1, which no test uses as a target, so a value that was never presented can't pass
    // for a 0.
    std::shared_ptr<double> seen = std::make_shared<double>(-1);
    HeadlessHost host;
    explicit Fixture(std::function<View(bool, std::shared_ptr<double>)> make)
        : host(Switch{on, [make, s = seen](bool v) { return make(v, s); }}, options()) {}
    // At scale 1 a point is one pixel, so the probe coordinates in the tests can be read straight
    // off the layout arithmetic.
    static HeadlessHost::Options options() {
        HeadlessHost::Options o;
        o.size = {100, 100};
        o.scale = 1;
        o.background = Color::white;
        return o;
    }
    // Needs the body to have run once, because it dereferences the optional. The change takes
    // effect at the next update() or advanceTime(), not here.
    void set(bool v) { (*on)->set(v); }
};

// A view that records the presented value of `target`.
View recorder(double target, std::shared_ptr<double> seen) {
    // The closure runs again for each presented value, so `seen` follows the animation in between
    // and not only its target.
    return animatableValue(target, [seen](double v) {
        *seen = v;
        return View(kRed) | frame(10, 10);
    });
}

TEST(AnimationTests, CurvesReachTheirEndValuesOnTime) {
    struct Case {
        const char* name;
        Animation animation;
        double at;
        double fraction;
    };
    // Times are in seconds since the start. With a delay of 0.5, time 1 is 0.5 into the curve; at
    // twice the speed, 0.25 counts as 0.5. Time 1.25 lies 0.25 into the second run, which gives
    // 0.25 going forwards and 1 - 0.25 = 0.75 going back. Three alternating runs go forth, back
    // and forth, so they end at 1.
    const Case cases[] = {
        {"linear half", Animation::linear(1), 0.5, 0.5},
        {"linear end", Animation::linear(1), 1, 1},
        {"ease in-out is symmetric", Animation::easeInOut(2), 1, 0.5},
        {"before the delay", Animation::linear(1).delay(0.5), 0.4, 0},
        {"after the delay", Animation::linear(1).delay(0.5), 1, 0.5},
        {"twice the speed", Animation::linear(1).speed(2), 0.25, 0.5},
        {"second run reversed", Animation::linear(1).repeatCount(2, true), 1.25, 0.75},
        {"second run again", Animation::linear(1).repeatCount(2, false), 1.25, 0.25},
        {"repeats end", Animation::linear(1).repeatCount(3, true), 3, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.animation.fraction(c.at), c.fraction, 1e-6) << c.name;
    // An endless animation has no total duration to report, and even a very late time must not
    // count as finished.
    EXPECT_FALSE(Animation::linear(1).repeatForever().totalDuration().has_value());
    EXPECT_FALSE(Animation::linear(1).repeatForever().isFinished(1e6));
}

TEST(AnimationTests, SpringsMapResponseAndDampingAndSettleWithinTheBand) {
    double response = 0.4, zeta = 0.6;
    // For unit mass, stiffness is (2π / response)² and damping 4π · ratio / response. Here that is
    // about 246.7 and 18.85, and 18.85 / (2 · √246.7) gives the ratio 0.6 back. The comparison
    // below is for equality, so both ways of making the spring must end in the same parameters.
    double k = std::pow(2 * std::numbers::pi / response, 2), c = 4 * std::numbers::pi * zeta / response;
    EXPECT_EQ(Animation::spring(response, zeta), Animation::interpolatingSpring(1, k, c));

    // An underdamped spring overshoots: with a ratio of 0.3 and a start at rest, the first peak is
    // near 1.37, well over the bound of 1.1.
    auto bouncy = Animation::spring(0.5, 0.3);
    double peak = 0;
    for (double t = 0; t < bouncy.runDuration(); t += 0.005) peak = std::max(peak, bouncy.fraction(t));
    EXPECT_GT(peak, 1.1);

    // Critically and over-damped springs never pass the end.
    for (double damping : {1.0, 1.5}) {
        auto s = Animation::spring(0.5, damping);
        double previous = 0;
        for (double t = 0; t < s.runDuration(); t += 0.005) {
            double f = s.fraction(t);
            EXPECT_LE(f, 1 + 1e-12) << damping << " at " << t;
            // Besides staying below the end, the curve must not turn back. The 1e-12 leaves room
            // for rounding only.
            EXPECT_GE(f, previous - 1e-12) << damping << " at " << t;
            previous = f;
        }
    }
    // Covers a bouncing, a critically damped and a physical spring; the last has the ratio 10 / (2
    // · √(2 · 50)) = 0.5.
    for (const auto& s : {Animation::spring(0.5, 0.3), Animation::spring(0.5, 1), Animation::interpolatingSpring(2, 50, 10)}) {
        double run = s.runDuration();
        EXPECT_GT(run, 0.1);
        // Just before its run ends the spring must already be within 0.001 of the target, so that
        // the step to exactly 1 at the end can't be seen.
        EXPECT_LT(std::abs(1 - s.fraction(run - 1e-4)), 1e-3);
        EXPECT_TRUE(s.isFinished(run));
        EXPECT_EQ(s.fraction(run), 1);
    }
}

TEST(AnimationTests, WithAnimationMovesAValueAndAnAbsentAnimationJumps) {
    Fixture f([](bool on, std::shared_ptr<double> seen) { return recorder(on ? 10 : 0, seen); });
    EXPECT_EQ(*f.seen, 0);
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.update();
    // The update starts the animation but no time has passed, so the old value is still presented.
    EXPECT_EQ(*f.seen, 0);
    EXPECT_TRUE(f.host.advanceTime(0.25));
    EXPECT_NEAR(*f.seen, 2.5, 1e-9);
    f.host.advanceTime(0.75);
    EXPECT_EQ(*f.seen, 10);
    EXPECT_FALSE(f.host.graph().isAnimating());
    // With nothing left to animate, advancing the clock reports false.
    EXPECT_FALSE(f.host.advanceTime(1));

    // Retargeted half-way: starts from the presented value.
    withAnimation(Animation::linear(1), [&] { f.set(false); });
    f.host.advanceTime(0.5);
    EXPECT_NEAR(*f.seen, 5, 1e-9);
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.advanceTime(0.5);
    // The way back had reached 5, so the new run covers 5 to 10 and is at 7.5 after half its
    // second. Starting again from 0 would give 5.
    EXPECT_NEAR(*f.seen, 7.5, 1e-9);

    // Lets the run finish at 10 first, so that the jump to 0 below starts from a settled value.
    f.host.advanceTime(1);
    withAnimation(std::nullopt, [&] { f.set(false); });
    f.host.update();
    EXPECT_EQ(*f.seen, 0);
}

// A 10-point red square moved right by the value and faded by it at
// drawing time; `seen` receives the sizes the effect is asked with.
TEST(AnimationTests, ADrawingEffectMovesWithTheAnimationWithoutEvaluatingAnything) {
    Fixture f([](bool on, std::shared_ptr<double> seen) {
        return View(kRed) | frame(10, 10) |
               drawingEffect({on ? 80.0 : 0.0}, [seen](const std::vector<double>& v, Size size) {
                   *seen = size.width;
                   // The value serves both as the shift and as a switch: opacity stays 1 below 80
                   // and drops to 0 at the end, so the square is visible on its way and gone on
                   // arrival.
                   return DrawingEffect{Affine::translation(v[0], 0), v[0] >= 80 ? 0.0 : 1.0};
               }) |
               frame(100, 10, Alignment::topLeading);
    });
    // The 100 × 10 row sits in the middle of the 100-point window.
    auto redAt = [&](double x) { return f.host.render()->pixelAt({x, 50}).green < 0.1; };
    EXPECT_TRUE(redAt(5));
    EXPECT_EQ(*f.seen, 10) << "the content's own size";
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.update();
    // Counted after the update, which has to evaluate the body for the new state. From here on,
    // only the steps of the animation could raise the counts.
    const auto bodies = f.host.graph().bodyEvaluationCount();
    const auto sizes = f.host.graph().sizeComputationCount();
    EXPECT_TRUE(f.host.advanceTime(0.5));
    EXPECT_TRUE(redAt(45)) << "half-way: moved 40 points";
    EXPECT_FALSE(redAt(5));
    EXPECT_EQ(f.host.graph().bodyEvaluationCount(), bodies);
    EXPECT_EQ(f.host.graph().sizeComputationCount(), sizes);
    f.host.advanceTime(0.5);
    EXPECT_FALSE(f.host.graph().isAnimating());
    // The square would now cover 80 to 90, so 85 tests the opacity, while 5 and 45 are places it
    // has left.
    for (double x : {5.0, 45.0, 85.0}) EXPECT_FALSE(redAt(x)) << x << ": opacity 0 draws nothing";
}

TEST(AnimationTests, ImplicitAnimationsFollowTheirValueAndAbsentOnesBeatTheOuterOne) {
    struct Case {
        const char* name;
        std::optional<Animation> implicit;
        std::optional<Transaction> outer;
        double halfway;
    };
    // Each value goes from 0 to 10 and is read after 0.5 seconds: linear over 1 second gives 5,
    // over 2 seconds 2.5, and a jump 10. The second field of Transaction, when true, keeps the
    // implicit animation from being applied.
    const Case cases[] = {
        {"implicit animates a plain change", Animation::linear(1), std::nullopt, 5},
        {"absent implicit beats withAnimation", std::nullopt, Transaction{Animation::linear(1), false}, 10},
        {"implicit replaces the outer animation", Animation::linear(2), Transaction{Animation::linear(1), false}, 2.5},
        {"a disabling transaction keeps its own", Animation::linear(1), Transaction{std::nullopt, true}, 10},
    };
    for (const auto& c : cases) {
        Fixture f([a = c.implicit](bool on, std::shared_ptr<double> seen) { return recorder(on ? 10 : 0, seen) | animation(a, on); });
        if (c.outer) {
            withTransaction(*c.outer, [&] { f.set(true); });
        } else {
            f.set(true);
        }
        f.host.update();
        f.host.advanceTime(0.5);
        EXPECT_NEAR(*f.seen, c.halfway, 1e-9) << c.name;
        // Brings the clock to 2.5 seconds, past the longest case of 2.
        f.host.advanceTime(2);
        EXPECT_EQ(*f.seen, 10) << c.name;
    }
}

TEST(AnimationTests, TransactionModifierChangesTheSubtreeOnlyWhenItsValueChanges) {
    Fixture f([](bool on, std::shared_ptr<double> seen) {
        return recorder(on ? 10 : 0, seen) | transaction(on, [](Transaction& t) { t.animation = Animation::linear(1); });
    });
    // Set without withAnimation, so the animation can come only from the modifier, which acts
    // because `on` changed.
    f.set(true);
    f.host.update();
    f.host.advanceTime(0.5);
    EXPECT_NEAR(*f.seen, 5, 1e-9);
}

// Red square of 20 points at the top left, opacity and offset animated.
TEST(AnimationTests, OpacityOffsetAndFramesAreDrawnInBetween) {
    Fixture f([](bool on, std::shared_ptr<double>) {
        View square = View(kRed) | frame(on ? 60.0 : 20.0, 20) | opacity(on ? 1 : 0.2) | offset(on ? 40 : 0, 0);
        // Fills the window and pins the square to the top left. Centred, its left edge would move
        // with the growing width and the expected positions would be off.
        return VStack({square, Spacer()}) | frame(FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = Alignment::topLeading});
    });
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.update();
    f.host.advanceTime(0.5);
    auto bitmap = f.host.render();
    // Half-way: opacity 0.6, offset 20, width 40 (frame 0...40 moved to 20...60).
    RGBA inside = bitmap->pixelAt({30, 10});
    // Opacity 0.6 leaves 1 - 0.6 = 0.4 of the white's green.
    EXPECT_NEAR(inside.green, 0.4, 0.02);
    EXPECT_NEAR(inside.red, 1, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({15, 10}).green, 1, 0.02);  // vacated
    EXPECT_NEAR(bitmap->pixelAt({65, 10}).green, 1, 0.02);  // not reached yet
    f.host.advanceTime(0.5);
    bitmap = f.host.render();
    // At the end the square is 60 wide and moved by 40, so it covers 40 to 100: 95 is red and 35
    // is white.
    EXPECT_NEAR(bitmap->pixelAt({95, 10}).green, 0, 0.02);
    EXPECT_NEAR(bitmap->pixelAt({35, 10}).green, 1, 0.02);
}

TEST(AnimationTests, ScopedAnimationAnimatesItsModifiersButNotTheContent) {
    Fixture f([](bool on, std::shared_ptr<double> seen) {
        return recorder(on ? 10 : 0, seen) | animation(Animation::linear(1), [on](View v) { return v | opacity(on ? 1 : 0); });
    });
    f.set(true);
    f.host.update();
    // The content sits outside the scoped animation, so its value jumps with the update, while the
    // opacity added inside the closure is still under way.
    EXPECT_EQ(*f.seen, 10);
    f.host.advanceTime(0.5);
    RGBA p = f.host.render()->pixelAt({50, 50});
    // Opacity has gone from 0 to 0.5, and the square is centred in the window, so half of the
    // white shows through here.
    EXPECT_NEAR(p.green, 0.5, 0.02);
}

TEST(AnimationTests, ColoursAndCustomDataInterpolate) {
    auto shown = std::make_shared<Color>();
    Fixture f([shown](bool on, std::shared_ptr<double>) {
        return animatableValue(on ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1), [shown](Color c) {
            *shown = c;
            return View(c);
        });
    });
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    // No update() comes first: advanceTime applies the pending change itself and then moves on by
    // half a second.
    f.host.advanceTime(0.5);
    RGBA c = shown->resolve(ColorScheme::light);
    EXPECT_NEAR(c.red, 0.5, 1e-9);
    EXPECT_NEAR(c.blue, 0.5, 1e-9);
    // Wider than the 1e-9 above because this value has been drawn into a bitmap.
    EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).red, 0.5, 0.01);
}

TEST(AnimationTests, RemovedViewIsDrawnUntilItsTransitionEnds) {
    Fixture f([](bool on, std::shared_ptr<double>) {
        return ZStack({View(Color::clear),
                       If(!on, View(kRed) | accessibilityIdentifier("leaving") | transition(AnyTransition::opacity()))});
    });
    EXPECT_TRUE(f.host.element("leaving").has_value());
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.update();
    f.host.advanceTime(0.5);
    EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).green, 0.5, 0.02);
    // The leaving view is still drawn, yet lookups by identifier and hit testing must no longer
    // find it, or a test or a click could reach something that is gone from the state.
    EXPECT_FALSE(f.host.element("leaving").has_value());
    auto hit = f.host.graph().hitTest({50, 50});
    EXPECT_TRUE(hit == nullptr || !hit->isRemoving);
    f.host.advanceTime(0.5);
    EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).green, 1, 0.01);
    EXPECT_FALSE(f.host.graph().isAnimating());

    // Inserted again: fades in; without an animation: at once.
    withAnimation(Animation::linear(1), [&] { f.set(false); });
    f.host.advanceTime(0.25);
    // A quarter into the fade-in the opacity is 0.25, so green is 1 - 0.25 = 0.75.
    EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).green, 0.75, 0.02);
    f.host.advanceTime(1);
    // The removal has no animation, so the view must vanish with the update in spite of its
    // transition.
    f.set(true);
    f.host.update();
    EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).green, 1, 0.01);
}

TEST(AnimationTests, TransitionsMoveScaleAndCombine) {
    struct Case {
        const char* name;
        AnyTransition transition;
        Point probe;  // red half-way through the insertion
        Point clear;  // not red
    };
    // Half-way, a move by the full 100 points leaves 50 to go: from the leading edge the view
    // covers x 0 to 50, from the bottom y 50 to 100. Scaling from 0 gives a 50-point square in the
    // corner. The last case runs for 4 seconds, so it has come only an eighth of the way and
    // covers y 0 to 12.5, which still holds its probe at 5.
    const Case cases[] = {
        {"move from the leading edge", AnyTransition::move(Edge::leading), {5, 50}, {95, 50}},
        {"move from the bottom", AnyTransition::move(Edge::bottom), {50, 95}, {50, 5}},
        {"offset", AnyTransition::offset(0, -100), {50, 5}, {50, 95}},
        {"scale about the top left", AnyTransition::scale(0, UnitPoint::topLeading()), {5, 5}, {95, 95}},
        {"asymmetric uses the insertion", AnyTransition::asymmetric(AnyTransition::move(Edge::trailing), AnyTransition::opacity()),
         {95, 50}, {5, 50}},
        {"own animation", AnyTransition::move(Edge::top).animation(Animation::linear(4)), {50, 5}, {50, 95}},
    };
    for (const auto& c : cases) {
        Fixture f([t = c.transition](bool on, std::shared_ptr<double>) {
            return ZStack({View(Color::clear), If(on, View(kRed) | transition(t))});
        });
        withAnimation(Animation::linear(1), [&] { f.set(true); });
        f.host.advanceTime(0.5);
        auto bitmap = f.host.render();
        EXPECT_NEAR(bitmap->pixelAt(c.probe).green, 0, 0.02) << c.name;
        EXPECT_NEAR(bitmap->pixelAt(c.clear).green, 1, 0.02) << c.name;
    }
}

TEST(AnimationTests, AsymmetricRemovalLeavesFromWhereInsertionEnded) {
    Fixture f([](bool on, std::shared_ptr<double>) {
        auto t = AnyTransition::asymmetric(AnyTransition::opacity(), AnyTransition::move(Edge::trailing));
        return ZStack({View(Color::clear), If(on, View(kRed) | transition(t))});
    });
    // Inserts without an animation, so the view is fully in place before its removal begins.
    f.set(true);
    f.host.update();
    withAnimation(Animation::linear(1), [&] { f.set(false); });
    f.host.advanceTime(0.5);
    auto bitmap = f.host.render();
    // The view now covers x 50 to 150. Full red at 75 shows that the removal only moves it and
    // does not also use the insertion's fade.
    EXPECT_NEAR(bitmap->pixelAt({75, 50}).green, 0, 0.02);  // opaque, half-way out to the right
    EXPECT_NEAR(bitmap->pixelAt({25, 50}).green, 1, 0.02);
}

TEST(AnimationTests, ANewIdHandsOverWithTheTransitionInOneAnimatedChange) {
    // The transition set outside the id and inside it: either way the old
    // view fades out over the new one fading in, both half-way at 0.5 s.
    struct Case {
        const char* name;
        std::function<View(bool)> make;
    };
    auto tile = [](bool on) { return View(on ? Color::rgb(0, 0, 1) : kRed); };
    const Case cases[] = {
        {"outside", [tile](bool on) { return tile(on) | id(on) | transition(AnyTransition::opacity()); }},
        {"inside", [tile](bool on) { return tile(on) | transition(AnyTransition::opacity()) | id(on); }},
    };
    for (const auto& c : cases) {
        // Flipping the state changes the id as well as the colour, so the old and the new tile are
        // separate views that overlap during the hand-over.
        Fixture f([make = c.make](bool on, std::shared_ptr<double>) { return ZStack({View(Color::clear), make(on)}); });
        EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).red, 1, 0.01) << c.name;
        withAnimation(Animation::linear(1), [&] { f.set(true); });
        f.host.advanceTime(0.25);
        // Blue at 0.25 over white, red at 0.75 over that.
        RGBA quarter = f.host.render()->pixelAt({50, 50});
        EXPECT_NEAR(quarter.red, 0.75 + 0.25 * 0.75, 0.03) << c.name;
        EXPECT_NEAR(quarter.blue, 0.25, 0.03) << c.name;
        f.host.advanceTime(0.25);
        RGBA half = f.host.render()->pixelAt({50, 50});
        // Blue at 0.5 over white gives (0.5, 0.5, 1); red at 0.5 over that gives (0.75, 0.25,
        // 0.5). Drawn in the other order, red and blue would trade places.
        EXPECT_NEAR(half.red, 0.75, 0.03) << c.name;
        EXPECT_NEAR(half.green, 0.25, 0.03) << c.name;
        EXPECT_NEAR(half.blue, 0.5, 0.03) << c.name;
        f.host.advanceTime(0.5);
        RGBA end = f.host.render()->pixelAt({50, 50});
        EXPECT_NEAR(end.red, 0, 0.01) << c.name;
        EXPECT_NEAR(end.blue, 1, 0.01) << c.name;
        EXPECT_FALSE(f.host.graph().isAnimating()) << c.name;

        // Without an animation the new view replaces the old at once.
        f.set(false);
        f.host.update();
        EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).red, 1, 0.01) << c.name;
        EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).blue, 0, 0.01) << c.name;
    }
}

TEST(AnimationTests, ContentTransitionCrossFadesTheOldDrawing) {
    for (auto kind : {ContentTransition::opacity, ContentTransition::identity}) {
        Fixture f([kind](bool on, std::shared_ptr<double>) {
            return View(on ? Color::rgb(0, 0, 1) : kRed) | contentTransition(kind);
        });
        // Draws the red state once, since the fade needs an old drawing to start from.
        f.host.render();
        withAnimation(Animation::linear(1), [&] { f.set(true); });
        f.host.advanceTime(0.5);
        RGBA p = f.host.render()->pixelAt({50, 50});
        // The bounds are loose: the test asks only that both colours show at once. With identity
        // the old red must be gone straight away.
        if (kind == ContentTransition::opacity) {
            EXPECT_GT(p.red, 0.2);
            EXPECT_GT(p.blue, 0.2);
        } else {
            EXPECT_NEAR(p.red, 0, 0.01);
        }
        f.host.advanceTime(0.5);
        EXPECT_NEAR(f.host.render()->pixelAt({50, 50}).red, 0, 0.01);
    }
}

TEST(AnimationTests, NumericTextContentTransitionRollsTheOldDrawingUpAndOut) {
    // A 100 × 40 band across the middle of the window.
    Fixture f([](bool on, std::shared_ptr<double>) {
        return View(on ? Color::rgb(0, 0, 1) : kRed) | frame(100, 40) | contentTransition(ContentTransition::numericText);
    });
    // The band covers y 30 to 70. It is drawn once here so that there is an old drawing to roll
    // out.
    f.host.render();
    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.advanceTime(0.5);
    auto half = f.host.render();
    RGBA upper = half->pixelAt({50, 35});  // the old drawing, half-way out
    RGBA lower = half->pixelAt({50, 65});  // the new one, half-way in
    // Half-faded red over white is (1, 0.5, 0.5) and half-faded blue (0.5, 0.5, 1). These values
    // also show that the two drawings don't overlap at the probes.
    EXPECT_GT(upper.red, 0.9);
    EXPECT_NEAR(upper.blue, 0.5, 0.05);
    EXPECT_GT(lower.blue, 0.9);
    EXPECT_NEAR(lower.red, 0.5, 0.05);
    // Clipped to the frame: nothing rises above it.
    EXPECT_NEAR(half->pixelAt({50, 20}).green, 1, 0.01);
    f.host.advanceTime(0.5);
    EXPECT_NEAR(f.host.render()->pixelAt({50, 35}).red, 0, 0.01);
}

TEST(AnimationTests, MatchedGeometryMovesTheViewThatTakesTheIdFromTheOneThatLeft) {
    // Two 20-point slots 60 points apart; the red view lives in the one `on` names.
    auto ns = std::make_shared<MatchedGeometryNamespace>();
    Fixture f([ns](bool on, std::shared_ptr<double>) {
        auto slot = [&](bool holds) {
            // The clear frame gives a slot its size whether or not it holds the red view, so the
            // slots stay at x 0 to 20 and 60 to 80.
            return View(Color::clear) | frame(20, 20) |
                   background(holds ? View(kRed) | matchedGeometryEffect("m", ns) : View());
        };
        return HStack({.spacing = 40}, {slot(!on), slot(on)}) |
               frame(FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = Alignment::topLeading});
    });
    // The narrow limit asks for fully opaque red, so a view that faded between the slots instead
    // of moving would fail.
    auto red = [&](double x) { return f.host.render()->pixelAt({x, 10}).green < 0.02; };
    ASSERT_TRUE(red(10));

    withAnimation(Animation::linear(1), [&] { f.set(true); });
    f.host.advanceTime(0.5);
    // The centre travels from 10 to 70 and is at 40 here, with the view covering 30 to 50.
    EXPECT_TRUE(red(40)) << "half-way between the slots";
    EXPECT_FALSE(red(10));
    EXPECT_FALSE(red(70));
    // Sent back mid-way: it turns from where it is presented (30...50).
    withAnimation(Animation::linear(1), [&] { f.set(false); });
    f.host.advanceTime(0.5);
    // Going from 30 back to 0, the left edge is at 15 half-way, so the view covers 15 to 35. A run
    // that began at the second slot would cover 30 to 50 and miss 25.
    EXPECT_TRUE(red(25));
    EXPECT_FALSE(red(45));
    f.host.advanceTime(0.5);
    EXPECT_TRUE(red(10));
    EXPECT_FALSE(f.host.graph().isAnimating());

    // Without an animation it appears in its new place.
    f.set(true);
    f.host.update();
    // One update is enough for the view to cover 60 to 80, and nothing may remain at the half-way
    // point.
    EXPECT_TRUE(red(70));
    EXPECT_FALSE(red(40));
}

}  // namespace animation_tests
