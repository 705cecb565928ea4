// The shine band's geometry and colours, and its pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "nvk/AssetTokens.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk::shine_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Checks the shine first as numbers and then as rendered pixels. This helper fixes the colour to
// red and holds the other settings constant, so a test varies only the data value, the angle and
// the amplitude. The fractional part of the data value is the progress: 3.5 is halfway through a
// sweep and 3.0 is at rest. The number tests call band with a size and a progress directly, while
// the pixel tests apply the same modifier to a white or tinted shape in a headless host and read
// the bitmap.
ShineModifier shine(double data, std::optional<double> angle = std::nullopt,
                    std::function<double(double)> amplitude = sineAmplitude) {
    return ShineModifier{Color::rgb(1, 0, 0), angle, 0.2, 10, std::move(amplitude), data};
}

TEST(ShineEffect, TheBandOfA200By100ViewFollowsItsDiagonal) {
    auto band = shine(3.5).band({200, 100}, 0.5);
    // Without an explicit angle the band takes the diagonal's, atan(100 / 200) = 0.4636. The
    // bounds are the box around the view in that rotated frame: the width is 200 cos + 100 sin =
    // 223.61, also the diagonal's length, and the height is 200 sin + 100 cos = 178.89.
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
    // The bounds start at x = 0 and are 200 wide, so the resting centre is 0 - 200 / 2 = -100, one
    // whole width short of the middle at 100.
    EXPECT_NEAR(flat.center.x, -100, 1e-9) << "at rest half of R's width left of R";
}

TEST(ShineEffect, SixteenStopsFormANarrowBellTimesTheAmplitude) {
    const double expected[] = {0,      0,      0.0001, 0.0033, 0.0361, 0.178,  0.4947, 0.8637,
                               0.9957, 0.7672, 0.3864, 0.1193, 0.0198, 0.0013, 0,      0};
    // A constant amplitude of 1 leaves the bare bell, even at progress 0 where the sine amplitude
    // would blank it. The tolerance of 5e-5 is half of the last digit in the table.
    auto one = shine(0, std::nullopt, [](double) { return 1.0; }).band({10, 10}, 0);
    ASSERT_EQ(one.opacities.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(one.opacities[i], expected[i], 5e-5) << i;
    auto half = shine(3.5).band({10, 10}, 0.5);
    // Stop 8 is the highest in the table, so the sine factor shows best there: 0.9957 * sin(0.5)
    // is about 0.477. The overall opacity is a separate value, 1 - 0.5^8, about 0.996.
    EXPECT_NEAR(half.opacities[8], 0.9957 * std::sin(0.5), 1e-4);
    EXPECT_NEAR(half.opacity, 1 - std::pow(0.5, 8), 1e-12);
    EXPECT_DOUBLE_EQ(shine(0).band({10, 10}, 0).opacities[8], 0) << "the sine amplitude is 0 at rest";
}

TEST(ShineEffect, ProgressIsTheSignedSinglePrecisionRemainder) {
    struct Case {
        double data;
        double progress;
    };
    // The remainder keeps the sign of its input, so -3.75 gives -0.75 and not 0.25. The value is
    // narrowed to float first: 0.1 comes back as 0.1f, and 16777217.5 rounds to the whole number
    // 16777218, which leaves 0.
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
    // The same arguments with the flag off leave the animation empty.
    EXPECT_FALSE(shineEffect(false, Color::white, std::nullopt, sineAmplitude, 1.5).animation.has_value());
}

class ShinePixels : public ::testing::Test {
protected:
    // Scale 1 makes a point equal a pixel, and the missing background leaves uncovered pixels at
    // alpha 0, which the corner check relies on.
    static HeadlessHost::Options options() {
        HeadlessHost::Options o;
        o.size = {200, 100};
        o.scale = 1;
        o.background = std::nullopt;
        return o;
    }
    static std::shared_ptr<Bitmap> render(View v) {
        HeadlessHost host(std::move(v), options());
        // The first result is dropped, so the pixels returned come from the second drawing of the
        // same view.
        host.render();
        return host.render();
    }
};

TEST_F(ShinePixels, ThePeakCrossesTheCentreAtHalfwayOnlyOverOpaqueContent) {
    auto midway = render(View(RoundedRectangle(30).fill(Color::white)) | shine(3.5));
    auto centre = midway->pixelAt({100, 50});
    // White and the red band both have full red, so red stays near 1 wherever the band lies; only
    // green and blue drop by the band's share. Green therefore measures the shine.
    EXPECT_GT(centre.red, 0.99);
    EXPECT_LT(centre.green, 0.6) << "about 0.48 of red over white";
    EXPECT_GT(centre.green, 0.4);
    EXPECT_EQ(midway->pixelAt({1, 1}).alpha, 0) << "source-atop: nothing beyond the rounded corner";
    // This point is inside the shape: it lies about 21 from the corner circle's centre at (30,
    // 30), whose radius is 30. What it shows is the fading bell and not the cut corner.
    auto off = midway->pixelAt({15, 15});
    EXPECT_GT(off.green, 0.9) << "the bell is narrow: three stops off the centre is nearly white";

    auto rest = render(View(RoundedRectangle(30).fill(Color::white)) | shine(3.0));
    EXPECT_EQ(rest->pixelAt({100, 50}), (RGBA{1, 1, 1, 1})) << "invisible between sweeps";
}

// Two renderings with the same value in every pixel.
bool samePixels(const Bitmap& a, const Bitmap& b) {
    // Sizes are compared first because the loops read both bitmaps at the same coordinates.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
}

// A loading-coloured tile at the peak of its shine, whose width and colour
// scheme the test changes.
struct ShiningTile {
    double initialWidth = 160;
    ColorScheme initialScheme = ColorScheme::light;
    // The tile is copied into the host, so the state handles go through shared pointers that every
    // copy has in common. The optionals stay empty until body has run once; a test may only
    // dereference them after the host has drawn.
    std::shared_ptr<std::optional<State<double>>> width = std::make_shared<std::optional<State<double>>>();
    std::shared_ptr<std::optional<State<ColorScheme>>> scheme = std::make_shared<std::optional<State<ColorScheme>>>();
    View body(ViewContext& ctx) const {
        auto w = ctx.state(initialWidth);
        auto s = ctx.state(initialScheme);
        *width = w;
        *scheme = s;
        return View(RoundedRectangle(30).fill(Assets::Color::OneOff::loadingBackground())) | frame(w.get(), 80) |
               shine(3.5) | environment<ColorSchemeKey>(s.get());
    }
    // Any two tiles count as equal whatever their fields hold; the picture changes through the two
    // states that body reads.
    bool operator==(const ShiningTile&) const { return true; }
};

// Drawn again unchanged, the shining view is composited from a kept raster;
// after its size or colour scheme changes it shows what a fresh window
// shows, to the bit.
TEST_F(ShinePixels, KeptRastersFollowSizeAndColourScheme) {
    ShiningTile tile;
    HeadlessHost host(tile, options());
    // The counter is not tied to this host's start, so its value is taken before the repeated
    // frames and only the growth is checked.
    const auto kept = keptRasterComposites();
    for (int frame = 0; frame < 3; ++frame) host.renderAll();
    EXPECT_GT(keptRasterComposites(), kept);
    struct Change {
        const char* name;
        double width;
        ColorScheme scheme;
    };
    // Each step changes one thing from the one before, beginning at 160 and light: first the
    // scheme, then the width, then the scheme again at the new width.
    for (const Change& c : {Change{"dark", 160, ColorScheme::dark}, Change{"narrower", 120, ColorScheme::dark},
                            Change{"light again", 120, ColorScheme::light}}) {
        (*tile.width)->set(c.width);
        (*tile.scheme)->set(c.scheme);
        // A new host that starts with the changed values has no earlier raster to draw from, which
        // makes it the reference.
        auto fresh = HeadlessHost(ShiningTile{.initialWidth = c.width, .initialScheme = c.scheme}, options()).render();
        EXPECT_TRUE(samePixels(*host.render(), *fresh)) << c.name << ", the first frame";
        // The first frame after a change was compared above; these repeats let the view settle
        // onto a kept raster again before the second comparison.
        for (int frame = 0; frame < 3; ++frame) host.renderAll();
        EXPECT_TRUE(samePixels(*host.renderAll(), *fresh)) << c.name << ", from the kept raster";
    }
}

}  // namespace nvk::shine_tests
