// Shadows, blur, colour filters and materials, by pixel probes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace effects_tests {

using namespace nvk::ui;

HeadlessHost::Options whiteWindow(double scale = 1) { return {.size = {200, 200}, .scale = scale, .background = Color::white}; }

TEST(EffectsTests, ShadowFallsBelowTheShapeFadesOutwardAndStaysOffTheFarCorner) {
    // A 60-point black square in the middle, its shadow 20 points lower.
    HeadlessHost host(Color::black | frame(60, 60) | shadow(Color::black, 10, 0, 20), whiteWindow());
    auto b = host.render();
    EXPECT_EQ(b->pixelAt({100, 100}).red, 0);
    double below = b->pixelAt({100, 135}).red, further = b->pixelAt({100, 150}).red, above = b->pixelAt({100, 67}).red;
    EXPECT_LT(below, 0.6);  // inside the moved outline, near its middle
    EXPECT_GT(further, below);
    EXPECT_LT(further, 1);
    EXPECT_DOUBLE_EQ(above, 1);  // the outline moved down past this strip
    EXPECT_DOUBLE_EQ(b->pixelAt({5, 5}).red, 1);
    // Symmetric sideways.
    EXPECT_NEAR(b->pixelAt({65, 125}).red, b->pixelAt({134, 125}).red, 1.0 / 255);
}

TEST(EffectsTests, WarmShadowDrawsTheSameAsColdAtEveryScale) {
    for (double scale : {1.0, 2.0}) {
        HeadlessHost host(RoundedRectangle(12).fill(Color::white) | frame(80, 50) | shadow(Color::black.opacity(0.5), 12, 0, 4),
                          whiteWindow(scale));
        auto cold = host.render();
        auto warm = host.render();
        for (Point p : {Point{100, 130}, Point{60, 100}, Point{100, 75}, Point{145, 125}}) {
            EXPECT_EQ(cold->pixelAt(p), warm->pixelAt(p)) << scale << " " << p.x << "," << p.y;
        }
        EXPECT_LT(cold->pixelAt({100, 130}).red, 1);
    }
}

TEST(EffectsTests, BlurSoftensEdgesAndAnOpaqueBlurKeepsFullAlpha) {
    View split = HStack(HStackOptions{.spacing = 0}, {Color::black | frame(100, 200), Color::white | frame(100, 200)});
    HeadlessHost soft(split | blur(8), {.size = {200, 200}, .scale = 1, .background = std::nullopt});
    auto b = soft.render();
    EXPECT_NEAR(b->pixelAt({100, 100}).red, 0.5, 0.08);
    EXPECT_NEAR(b->pixelAt({60, 100}).red, 0, 0.01);
    EXPECT_LT(b->pixelAt({1, 100}).alpha, 0.9);  // transparent beyond the edge blurs in

    HeadlessHost opaque(split | blur(8, true), {.size = {200, 200}, .scale = 1, .background = std::nullopt});
    auto o = opaque.render();
    EXPECT_DOUBLE_EQ(o->pixelAt({1, 1}).alpha, 1);
    EXPECT_NEAR(o->pixelAt({1, 100}).red, 0, 0.01);
}

TEST(EffectsTests, BrightnessAndSaturationFilterColours) {
    struct Case {
        View view;
        RGBA expected;
    };
    double redLuminance = 0.2126 * 1 + 0.7152 * 0.2313725 + 0.0722 * 0.1882353;
    const Case cases[] = {
        {Color::black | brightness(0.5), {0.5, 0.5, 0.5, 1}},
        {Color::white | brightness(-0.25), {0.75, 0.75, 0.75, 1}},
        {Color::red | saturation(0), {redLuminance, redLuminance, redLuminance, 1}},
        {Color::red | saturation(1), Color::red.resolve(ColorScheme::light)},
    };
    for (const auto& c : cases) {
        HeadlessHost host(c.view, {.size = {20, 20}, .scale = 1});
        RGBA p = host.render()->pixelAt({10, 10});
        EXPECT_NEAR(p.red, c.expected.red, 1.5 / 255);
        EXPECT_NEAR(p.green, c.expected.green, 1.5 / 255);
        EXPECT_NEAR(p.blue, c.expected.blue, 1.5 / 255);
    }
}

TEST(EffectsTests, MaterialBlursWhatLiesBeneathAndTintsIt) {
    // Red left half, blue right half; a regular-material panel across the
    // middle, and no material in the bottom strip.
    View backdrop = HStack(HStackOptions{.spacing = 0}, {Color::red | frame(100, 200), Color::blue | frame(100, 200)});
    View panel = Color::clear | frame(160, 80) | background(Material::regular);
    HeadlessHost host(ZStack({backdrop, panel}), {.size = {200, 200}, .scale = 1});
    auto b = host.render();
    const double tint = materialStyle(Material::regular).tintOpacity;
    RGBA red = Color::red.resolve(ColorScheme::light);
    RGBA left = b->pixelAt({30, 100});
    EXPECT_NEAR(left.green, red.green * (1 - tint) + tint, 3.0 / 255);  // red, tinted white
    RGBA middle = b->pixelAt({100, 100});
    EXPECT_GT(middle.red, b->pixelAt({170, 100}).red);  // the red bleeds across the seam
    EXPECT_GT(middle.blue, left.blue);
    // Outside the panel the backdrop is untouched.
    EXPECT_NEAR(b->pixelAt({30, 190}).green, red.green, 1.0 / 255);
}

// A group around shadows and a blur is limited to what they draw, which
// reaches past the content by their spread: it draws what they draw alone.
TEST(EffectsTests, GroupsAroundEffectsKeepTheirSpread) {
    const View views[] = {
        RoundedRectangle(12).fill(Color::white) | frame(80, 50) | shadow(Color::black.opacity(0.5), 12, 6, 4) |
            shadow(Color::black, 2, 0, 0),
        HStack({Color::black | frame(30, 30), Color::blue | frame(30, 30)}) | blur(6),
    };
    for (const auto& view : views) {
        for (int frame = 0; frame < 2; ++frame) {  // cold, then warm
            HeadlessHost alone(view, whiteWindow(2)), grouped(view | compositingGroup(), whiteWindow(2));
            for (int i = 0; i < frame; ++i) alone.render(), grouped.render();
            auto a = alone.renderAll(), g = grouped.renderAll();
            int differing = 0;
            for (int y = 0; y < 200; y += 2)
                for (int x = 0; x < 200; x += 2) {
                    // Drawn straight or through a group, edges round apart by a step.
                    const RGBA p = a->pixelAt({x + 0.25, y + 0.25}), q = g->pixelAt({x + 0.25, y + 0.25});
                    differing += std::max({std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                                           std::abs(p.alpha - q.alpha)}) > 2.5 / 255;
                }
            EXPECT_EQ(differing, 0) << "frame " << frame;
        }
    }
}

}  // namespace effects_tests
