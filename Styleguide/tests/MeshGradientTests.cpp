// The mesh gradient's clock, shader arguments and colour function, and the
// adaptive gradient's choice of rendering.

#include <gtest/gtest.h>

#include "nvk/AdaptiveMeshGradientRules.h"
#include "nvk/MeshGradientClock.h"
#include "nvk/MeshRasterUpscale.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace nvk::mesh_gradient_tests {

using Phase = MeshAnimationPhase;

TEST(MeshGradientClock, AnimationTimePerPhase) {
    struct Case {
        Phase phase;
        double tau;
        double expected;
    };
    // Anchor at date 10 with time 4, speed 2, ramp-down start speed 3.
    const Case cases[] = {
        {Phase::frozen, 7, 4},
        {Phase::steady, 1.5, 4 + 2 * 1.5},
        {Phase::rampingUp, 1.5, 4 + 2 * 1.5 * 1.5 / 6},
        {Phase::rampingUp, 3, 4 + 2 * 1.5},
        {Phase::rampingUp, 5, 4 + 2 * 1.5 + 2 * 2},
        {Phase::rampingDown, 1, 4 + 3 * 1 - 3 * 1.0 / 6},
        {Phase::rampingDown, 3, 4 + 3 * 1.5},
        {Phase::rampingDown, 9, 4 + 3 * 1.5},
    };
    // Tau counts from the anchor. Ramping up at 1.5 gives 4 + 2 x 2.25 / 6 = 4.75, and past 3 s it
    // goes on at full speed, so 5 gives 11. Ramping down adds 3 x (tau - tau x tau / 6): 6.5 after
    // 1 s, then 8.5 from 3 s on, however late the date.
    for (const auto& c : cases) {
        MeshTimeState s{c.phase, 10, 4, 3, 3};
        EXPECT_NEAR(s.animationTime(10 + c.tau, 2), c.expected, 1e-12) << static_cast<int>(c.phase) << " " << c.tau;
    }
}

TEST(MeshGradientClock, ReanchoringKeepsTimeContinuousAcrossRampEndAndSpeedChange) {
    MeshTimeState s{Phase::rampingUp, 0, 0, 3, 0};
    const double atSwitch = s.animationTime(3, 1.5);
    EXPECT_NEAR(atSwitch, 1.5 * 9 / 6, 1e-12);
    // Must come before the phase changes, while the elapsed time is still read by the ramp's
    // formula. Under the steady formula the same 3 s would count as 4.5 instead of 2.25, and the
    // picture would jump.
    s.reanchor(3, 1.5);
    s.phase = Phase::steady;
    EXPECT_NEAR(s.animationTime(3, 1.5), atSwitch, 1e-12) << "no jump at the switch";
    EXPECT_NEAR(s.animationTime(4, 1.5) - atSwitch, 1.5, 1e-12);

    // Doubling the speed: same time at the change, twice the rate after.
    s.reanchor(5, 1.5);
    // Here the time is 2.25 + 2 x 1.5 = 5.25. Without the new anchor, the two steady seconds
    // already played would be counted again at speed 3, giving 8.25 at the moment of the change.
    const double before = s.animationTime(5, 1.5);
    EXPECT_NEAR(s.animationTime(5, 3), before, 1e-12);
    EXPECT_NEAR(s.animationTime(6, 3) - before, 3, 1e-12);
}

TEST(MeshGradientShader, TenArgumentsInOrder) {
    const auto red = ui::Color::rgb(1, 0, 0), green = ui::Color::rgb(0, 1, 0), blue = ui::Color::rgb(0, 0, 1);
    EXPECT_FALSE(meshShaderArguments({100, 50}, 0, 0, {}, {}).has_value()) << "no colours, nothing drawn";

    auto one = meshShaderArguments({0, 0}, 500, 0, MeshAnimationConfiguration::moderate(), {red});
    ASSERT_TRUE(one);
    // A zero size is raised to 1 by 1, so the shader never receives an empty extent.
    EXPECT_EQ(one->size, (std::array<float, 2>{1, 1})) << "before layout";
    EXPECT_EQ(one->time, 500.0f);
    EXPECT_EQ(one->blend, 12.0f);
    EXPECT_EQ(one->saturation, 1.0f);
    for (const auto& c : one->colors) EXPECT_EQ(c, red);

    auto three = meshShaderArguments({320, 0.5}, 1e9, 0.25, {}, {red, green, blue});
    // Only sizes of zero or less are replaced; a height of 0.5 passes through unchanged.
    EXPECT_EQ(three->size, (std::array<float, 2>{320, 0.5f}));
    // The base and the offset are added in double and narrowed once. At this magnitude a float
    // cannot hold the quarter second, so the expected value is built the same way.
    EXPECT_EQ(three->time, static_cast<float>(1e9 + 0.25));
    const ui::Color expected[] = {red, green, blue, red, green, blue};
    // Fewer than six colours repeat in order: slot k takes colour k modulo 3, so slot 3 is red
    // again.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(three->colors[static_cast<std::size_t>(k)], expected[k]) << k;

    // Six greens fill the slots and the red comes last, so a red in any slot would show that the
    // list had wrapped or shifted.
    std::vector<ui::Color> seven(6, green);
    seven.push_back(red);
    auto sevenArgs = meshShaderArguments({1, 1}, 0, 0, {}, seven);
    for (const auto& c : sevenArgs->colors) EXPECT_EQ(c, green) << "the seventh is never passed";
    // The doubled negation passes only when the width is exactly 1: a negative width is treated
    // like zero.
    EXPECT_FALSE(meshShaderArguments({-5, 10}, 0, 0, {}, {red})->size[0] != 1);
}

TEST(MeshGradientShader, OneColourFillsEveryPixelAndTheFieldMovesWithTime) {
    auto args = *meshShaderArguments({200, 100}, 0, 0, {}, {ui::Color::rgb(0.2, 0.4, 0.6)});
    std::vector<ui::RGBA> raster;
    meshColorRaster(args, ui::ColorScheme::light, 8, 4, raster);
    // Eight columns by four rows. The vector started empty, so the function sizes it itself.
    ASSERT_EQ(raster.size(), 32u);
    for (const auto& c : raster) {
        EXPECT_NEAR(c.red, 0.2, 1e-5);
        EXPECT_NEAR(c.blue, 0.6, 1e-5);
    }
    const auto& palette = AdaptiveMeshGradientViewPalette::standard().staticColors.light;
    auto a = *meshShaderArguments({200, 100}, 0, 0, {}, palette);
    // A copy that differs only in time, so unequal colours at the same point can come from nothing
    // else.
    auto b = a;
    b.time = 10;
    EXPECT_NE(meshColor({100, 50}, a, ui::ColorScheme::light), meshColor({100, 50}, b, ui::ColorScheme::light));
    auto grey = a;
    grey.saturation = 0;
    auto g = meshColor({30, 70}, grey, ui::ColorScheme::light);
    // With saturation 0 the three channels must agree, whatever colour the field has at that
    // point.
    EXPECT_NEAR(g.red, g.green, 1e-6);
    EXPECT_NEAR(g.green, g.blue, 1e-6);
}

TEST(AdaptiveMeshGradient, ChoiceByDeviceStateAndPermissions) {
    using R = MeshGradientRendering;
    struct Case {
        bool animatedAllowed, staticAllowed;
        ThermalState thermal;
        bool lowPower, reduceMotion, placeholder;
        R expected;
    };
    // Heat from serious upwards, reduced motion or a missing permission rules out animation, and
    // the still gradient follows if it is allowed. Low power rules out both gradients even when
    // both are allowed. What remains is the placeholder if there is one, and otherwise the plain
    // surface.
    const Case cases[] = {
        {true, true, ThermalState::nominal, false, false, false, R::animated},
        {true, true, ThermalState::fair, false, false, false, R::animated},
        {true, true, ThermalState::serious, false, false, false, R::staticGradient},
        {true, true, ThermalState::critical, false, false, true, R::staticGradient},
        {true, false, ThermalState::critical, false, false, true, R::placeholder},
        {true, true, ThermalState::nominal, false, true, false, R::staticGradient},
        {true, false, ThermalState::nominal, false, true, true, R::placeholder},
        {true, false, ThermalState::nominal, false, true, false, R::surface},
        {true, true, ThermalState::nominal, true, false, true, R::placeholder},
        {true, true, ThermalState::nominal, true, false, false, R::surface},
        {false, true, ThermalState::nominal, false, false, false, R::staticGradient},
    };
    for (const auto& c : cases) {
        MeshGradientInputs in{{c.animatedAllowed, c.staticAllowed, false}, c.thermal, c.lowPower, c.reduceMotion,
                              c.placeholder};
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the index of the failing row.
        EXPECT_EQ(in.rendering(), c.expected) << &c - cases;
    }
}

TEST(AdaptiveMeshGradient, PressScalingCirclesAndPalettes) {
    const MeshAnimationConfiguration base{2, 6, 0.5};
    EXPECT_EQ(effectiveAnimationConfiguration(base, std::nullopt, 1), base);
    const MeshPressInteractionConfiguration press{3, 2, 0.4};
    EXPECT_EQ(effectiveAnimationConfiguration(base, press, 0), base);
    EXPECT_EQ(effectiveAnimationConfiguration(base, press, 1), (MeshAnimationConfiguration{6, 6, 1}));
    // The multipliers are blended from 1 by the press amount. At 0.5, the factor 3 acts as 2 and
    // the factor 2 as 1.5, so 2 becomes 4 and 0.5 becomes 0.75. The middle value, 6, is never
    // scaled.
    EXPECT_EQ(effectiveAnimationConfiguration(base, press, 0.5), (MeshAnimationConfiguration{4, 6, 0.75}));

    struct Case {
        std::size_t i, n;
        StaticMeshCircle expected;
    };
    const Case cases[] = {
        {0, 6, {0.2, 0.1, 1.5}}, {1, 6, {0.7, 0.2, 1}}, {2, 6, {0.4, 0.3, 1.5}}, {3, 6, {0.8, 0.4, 1}},
        {4, 6, {0.3, 0.5, 1.5}}, {5, 6, {0.6, 0.6, 1}}, {1, 3, {0.7, 0.3, 1}},   {2, 3, {0.4, 0.5, 1.5}},
    };
    // The height follows 0.1 + 0.6 x i / n, so circle 1 sits at 0.2 among six and at 0.3 among
    // three. The horizontal place depends on i alone, and the scale is 1.5 for even i and 1 for
    // odd i.
    for (const auto& c : cases) {
        auto got = staticMeshCircle(c.i, c.n);
        EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.i << "/" << c.n;
        EXPECT_NEAR(got.y, c.expected.y, 1e-12) << c.i << "/" << c.n;
        EXPECT_EQ(got.scale, c.expected.scale);
    }

    const auto& standard = AdaptiveMeshGradientViewPalette::standard();
    ASSERT_EQ(standard.animatedColors.light.size(), 6u);
    EXPECT_EQ(standard.animatedColors.light[0], ui::Color::rgb(1, 231 / 255.0, 229 / 255.0));
    EXPECT_EQ(standard.staticColors.dark[5], ui::Color::rgb(90 / 255.0, 67 / 255.0, 1));
    // Compares addresses, not contents: the lookup must return a reference to the palette's own
    // list and not a copy.
    EXPECT_EQ(&standard.staticColors.forScheme(ui::ColorScheme::dark), &standard.staticColors.dark);
}

TEST(MeshGradientRaster, EnlargedFieldIsTheBilinearInterpolationOfItsSamples) {
    // Sizes that leave a partial band at the right and bottom, odd widths
    // for the SIMD remainder, and whole and fractional cells.
    struct Case {
        int columns, rows;
        double cell;
        int width, height;
    };
    const Case cases[] = {{5, 4, 12, 37, 29}, {4, 4, 6.5, 13, 14}, {3, 2, 1, 1, 1}};
    // A fixed seed repeats the same samples on every run, so a failing pixel can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-0.1, 1.1);  // out-of-range levels clamp
    for (const auto& c : cases) {
        std::vector<ui::RGBA> samples;
        // Samples are stored row by row, matching the index b x columns + a used by the reference
        // below.
        for (int i = 0; i < c.columns * c.rows; ++i) samples.push_back({level(random), level(random), level(random), 1});
        const int stride = c.width * 4;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * c.height));
        upscaleMeshSamples(samples, c.columns, c.rows, c.cell, out.data(), stride, c.width, c.height);
        // Levels are clamped before they are blended, not after. Halfway between 1.1 and 0 the
        // result must be 0.5, not 0.55.
        auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The first sample lies half a cell outside the edge, hence the added 0.5. With
                // cells of 12, pixel 0 gives u = 0.5 / 12 + 0.5, about 0.54, a little more than
                // halfway from sample 0 to sample 1.
                const double u = std::clamp((x + 0.5) / c.cell + 0.5, 0.0, c.columns - 1.0);
                const double v = std::clamp((y + 0.5) / c.cell + 0.5, 0.0, c.rows - 1.0);
                // Stops one short of the last sample so that i + 1 and j + 1 stay in range. In the
                // one-pixel case v is exactly 1 with two rows: j is held at 0 and fv becomes 1,
                // which selects the bottom row in full.
                const int i = std::min(static_cast<int>(u), c.columns - 2), j = std::min(static_cast<int>(v), c.rows - 2);
                const double fu = u - i, fv = v - j;
                auto at = [&](int a, int b) { return samples[static_cast<std::size_t>(b * c.columns + a)]; };
                // Taking a pointer to the member lets one formula serve red, green and blue.
                auto channel = [&](double ui::RGBA::*m) {
                    const double top = clamp01(at(i, j).*m) * (1 - fu) + clamp01(at(i + 1, j).*m) * fu;
                    const double bottom = clamp01(at(i, j + 1).*m) * (1 - fu) + clamp01(at(i + 1, j + 1).*m) * fu;
                    return (top * (1 - fv) + bottom * fv) * 255;
                };
                std::uint32_t px;
                // Copies the four bytes into an integer because the byte buffer must not be read
                // through a pointer of another type. The pixel is then checked as one 32-bit value
                // with alpha in the top byte, followed by red, green and blue.
                std::memcpy(&px, &out[static_cast<std::size_t>(y * stride + x * 4)], 4);
                EXPECT_EQ(px >> 24, 0xFFU);
                // Rounding to the nearest level accounts for up to 0.5, and the extra 0.01 leaves
                // room for lower precision in the arithmetic. A result that was truncated instead
                // would miss by up to a whole level.
                EXPECT_NEAR(static_cast<double>((px >> 16) & 0xFF), channel(&ui::RGBA::red), 0.51) << x << "," << y;
                EXPECT_NEAR(static_cast<double>((px >> 8) & 0xFF), channel(&ui::RGBA::green), 0.51) << x << "," << y;
                EXPECT_NEAR(static_cast<double>(px & 0xFF), channel(&ui::RGBA::blue), 0.51) << x << "," << y;
            }
        }
    }
}

}  // namespace nvk::mesh_gradient_tests
