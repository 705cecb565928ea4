// The shine band's geometry and colours, and its pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nvk/AssetTokens.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk::shine_tests {

using namespace nvk::ui;

ShineModifier shine(double data, std::optional<double> angle = std::nullopt,
                    std::function<double(double)> amplitude = sineAmplitude) {
    return ShineModifier{Color::rgb(1, 0, 0), angle, 0.2, 10, std::move(amplitude), data};
}

TEST(ShineEffect, TheBandOfA200By100ViewFollowsItsDiagonal) {
    auto band = shine(3.5).band({200, 100}, 0.5);
    EXPECT_NEAR(band.angle, 0.4636, 1e-4);
    EXPECT_NEAR(band.bounds.width(), 223.61, 0.01);
    EXPECT_NEAR(band.bounds.height(), 178.89, 0.01);
    EXPECT_NEAR(band.bounds.midX(), 100, 1e-9);
    EXPECT_NEAR(band.bounds.midY(), 50, 1e-9);
    EXPECT_NEAR(2 * band.bounds.width(), 447.21, 0.01) << "the band's length";
    EXPECT_NEAR(band.center.x, 100, 1e-9) << "at progress 0.5 the band is on R's centre";
    EXPECT_NEAR(band.center.y, 50, 1e-9);

    // An explicit angle of 0: R is the view's rectangle.
    auto flat = shine(0, 0.0).band({200, 100}, 0);
    EXPECT_NEAR(flat.bounds.width(), 200, 1e-9);
    EXPECT_NEAR(flat.bounds.height(), 100, 1e-9);
    EXPECT_NEAR(flat.center.x, -100, 1e-9) << "at rest half of R's width left of R";
}

TEST(ShineEffect, SixteenStopsFormANarrowBellTimesTheAmplitude) {
    const double expected[] = {0,      0,      0.0001, 0.0033, 0.0361, 0.178,  0.4947, 0.8637,
                               0.9957, 0.7672, 0.3864, 0.1193, 0.0198, 0.0013, 0,      0};
    auto one = shine(0, std::nullopt, [](double) { return 1.0; }).band({10, 10}, 0);
    ASSERT_EQ(one.opacities.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(one.opacities[i], expected[i], 5e-5) << i;
    auto half = shine(3.5).band({10, 10}, 0.5);
    EXPECT_NEAR(half.opacities[8], 0.9957 * std::sin(0.5), 1e-4);
    EXPECT_NEAR(half.opacity, 1 - std::pow(0.5, 8), 1e-12);
    EXPECT_DOUBLE_EQ(shine(0).band({10, 10}, 0).opacities[8], 0) << "the sine amplitude is 0 at rest";
}

TEST(ShineEffect, ProgressIsTheSignedSinglePrecisionRemainder) {
    struct Case {
        double data;
        double progress;
    };
    const Case cases[] = {
        {3.0, 0}, {3.5, 0.5}, {-0.25, -0.25}, {-3.75, -0.75},
        {0.1, static_cast<double>(0.1f)},
        // Beyond float's integer precision the fraction is gone.
        {16777217.5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(shineProgress(c.data), c.progress) << c.data;
}

TEST(ShineEffect, TheEffectAnimatesOnlyWhenAskedAndCoolsDown) {
    auto animated = shineEffect(true, Color::white, std::nullopt, sineAmplitude, 1.5);
    EXPECT_TRUE(animated.animation.has_value());
    EXPECT_DOUBLE_EQ(animated.cooldown, 0.33);
    EXPECT_FALSE(shineEffect(false, Color::white, std::nullopt, sineAmplitude, 1.5).animation.has_value());
}

class ShinePixels : public ::testing::Test {
protected:
    static HeadlessHost::Options options() {
        HeadlessHost::Options o;
        o.size = {200, 100};
        o.scale = 1;
        o.background = std::nullopt;
        return o;
    }
    static std::shared_ptr<Bitmap> render(View v) {
        HeadlessHost host(std::move(v), options());
        host.render();
        return host.render();
    }
};

TEST_F(ShinePixels, ThePeakCrossesTheCentreAtHalfwayOnlyOverOpaqueContent) {
    auto midway = render(View(RoundedRectangle(30).fill(Color::white)) | shine(3.5));
    auto centre = midway->pixelAt({100, 50});
    EXPECT_GT(centre.red, 0.99);
    EXPECT_LT(centre.green, 0.6) << "about 0.48 of red over white";
    EXPECT_GT(centre.green, 0.4);
    EXPECT_EQ(midway->pixelAt({1, 1}).alpha, 0) << "source-atop: nothing beyond the rounded corner";
    auto off = midway->pixelAt({15, 15});
    EXPECT_GT(off.green, 0.9) << "the bell is narrow: three stops off the centre is nearly white";

    auto rest = render(View(RoundedRectangle(30).fill(Color::white)) | shine(3.0));
    EXPECT_EQ(rest->pixelAt({100, 50}), (RGBA{1, 1, 1, 1})) << "invisible between sweeps";
}

}  // namespace nvk::shine_tests
