// Appearance modifiers, the safe-area mask and the shimmering text view.

#include <gtest/gtest.h>

#include "nvk/AppearanceModifiers.h"
#include "nvk/MainExecutor.h"
#include "nvk/SafeAreaInsetMask.h"
#include "nvk/ShimmeringTextView.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::appearance_tests {

using namespace nvk::ui;

// With no background, the alpha read from a bitmap is that of the view itself, and at scale 1 a
// pixel is a point.
HeadlessHost::Options options(Size size, EdgeInsets safeArea = {}) {
    HeadlessHost::Options o;
    o.size = size;
    o.scale = 1;
    o.background = std::nullopt;
    o.safeAreaInsets = safeArea;
    return o;
}

TEST(AppearanceModifiers, ExclusiveOpacityWaitsForTheFirstHalf) {
    struct Case {
        double progress, opacity;
    };
    // The expected values follow max(0, 2p - 1): 0.25 gives 0, 0.5 gives 0 and 0.75 gives 0.5.
    for (auto c : {Case{0, 0}, Case{0.25, 0}, Case{0.5, 0}, Case{0.75, 0.5}, Case{1, 1}})
        EXPECT_DOUBLE_EQ(exclusiveOpacity(c.progress), c.opacity) << c.progress;
    EXPECT_EQ(BarEdgeKey::defaultValue(), VerticalEdge::bottom);
}

TEST(AppearanceModifiers, FadeInShowsAtOnceWithoutAnimationAndAnimatesOnceWithOne) {
    HeadlessHost still(View(Color::white) | fadeInOnAppear(std::nullopt), options({20, 20}));
    EXPECT_EQ(still.render()->pixel(10, 10).alpha, 1);

    HeadlessHost fading(View(Color::white) | fadeInOnAppear(Animation::linear(1)), options({20, 20}));
    // The first render makes the view appear, which starts the fade; time advanced before it would
    // not count towards the animation.
    fading.render();
    fading.advanceTime(0.5);
    double half = fading.render()->pixel(10, 10).alpha;
    EXPECT_GT(half, 0.3);
    EXPECT_LT(half, 0.7);
    // Together with the first half second this makes 1.1 seconds, past the end of the one-second
    // fade.
    fading.advanceTime(0.6);
    EXPECT_EQ(fading.render()->pixel(10, 10).alpha, 1);
}

TEST(SafeAreaInsetMask, TheTopFadeCoversTheInsetAndTheExtraLength) {
    auto alphaAt = [](bool enabled, double y) {
        // The masked view reaches under the 28-point bar.
        HeadlessHost host(View(Color::white) | safeAreaInsetMask(VerticalEdge::top, 12, UnitCurve::linear(), enabled) |
                              ignoresSafeArea(),
                          options({60, 120}, EdgeInsets{28, 0, 0, 0}));
        host.render();
        return host.render()->pixelAt({30, y}).alpha;
    };
    // The band is the 28-point inset plus the 12 extra points. A linear fade therefore has an
    // alpha of 20 / 40 = 0.5 at y 20 and is complete by y 41.
    EXPECT_LT(alphaAt(true, 0.5), 0.05);
    EXPECT_NEAR(alphaAt(true, 20), 0.5, 0.1) << "halfway down the 40-point band";
    EXPECT_GT(alphaAt(true, 41), 0.97);
    EXPECT_EQ(alphaAt(true, 100), 1);
    for (double y : {0.5, 20.0, 100.0}) EXPECT_EQ(alphaAt(false, y), 1) << y;
}

// Holds the shown value.
struct Source {
    std::shared_ptr<std::optional<State<std::string>>> out;
    bool enabled;
    View body(ViewContext& ctx) const {
        auto value = ctx.state(std::string("first"));
        *out = value;
        return View(ShimmeringTextView<std::string>{value.get(), enabled, true, Duration::milliseconds(1800), Color::white,
                                                    [](const std::string& s) {
                                                        return Text(s) | accessibilityIdentifier("text");
                                                    }});
    }
};

TEST(ShimmeringTextView, EnabledTakesValuesOverOnTheIntervalDisabledAtOnce) {
    MainExecutor& main = MainExecutor::shared();
    main.useVirtualClock();
    for (bool enabled : {true, false}) {
        auto value = std::make_shared<std::optional<State<std::string>>>();
        HeadlessHost host(Source{value, enabled}, options({200, 40}));
        // Work queued by the first build runs before the value changes, so the view has settled on
        // "first" when "second" arrives.
        main.runUntilIdle();
        host.update();
        (*value)->set("second");
        host.update();
        // No virtual time has passed since the change, so the enabled view still holds the old
        // value, while the disabled one took the new value with the update.
        EXPECT_EQ(host.element("text")->label, enabled ? "first" : "second") << enabled;
        main.advance(Duration::milliseconds(1800));
        host.update();
        EXPECT_EQ(host.element("text")->label, "second") << enabled;
    }
    // Both hosts are gone by now; work they left queued is drained before the clock changes.
    main.runUntilIdle();
    // The executor is shared by the whole process, so leaving it on the virtual clock would stall
    // later tests that wait for real time.
    main.useRealClock();
    EXPECT_DOUBLE_EQ(durationSeconds(Duration::milliseconds(1800)), 1.8);
}

}  // namespace nvk::appearance_tests
