/*
 * Checks a progress view in three ways: by the frame it gets in a headless window, by the pixels
 * it draws and by what it tells accessibility. The size tests compare its frame with the toolkit's
 * own bar and spinner measures, and the colour tests sample a half-filled bar on both sides of its
 * middle. Expected track colours are worked out by blending the translucent track over the window
 * background. The remaining tests cover the view's chained setters and values outside the range.
 */
#include <gtest/gtest.h>

#include "nvk/NVKProgressView.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;

namespace nvk_progress_view_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Two and a half steps of an 8-bit channel, to allow for rounding when colours are blended and
// stored.
constexpr double kTolerance = 2.5 / 255;

// Wide enough for the 200-point bars, with room above them for a sample of bare background.
HeadlessHost::Options window() {
    HeadlessHost::Options o;
    o.size = {220, 40};
    return o;
}

// Blends one colour over another, with components not premultiplied. Black at alpha 0.1 over
// opaque white gives a = 1 and 0 * 0.1 + 1 * 1 * 0.9 = 0.9 in each channel. The division by a
// needs at least one of the two to be not fully transparent.
RGBA over(RGBA top, RGBA bottom) {
    double a = top.alpha + bottom.alpha * (1 - top.alpha);
    auto mix = [&](double t, double b) { return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / a; };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), a};
}

void expectColor(RGBA actual, RGBA expected, const char* where) {
    EXPECT_NEAR(actual.red, expected.red, kTolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, kTolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, kTolerance) << where;
    EXPECT_NEAR(actual.alpha, expected.alpha, kTolerance) << where;
}

const RGBA kBackground = Color::windowBackground.resolve(ColorScheme::light);

// Lays the view out in a host of its own and returns its frame. The identifier goes on last, so
// the frame includes modifiers the caller has added.
Rect barFrame(View v) {
    HeadlessHost host(std::move(v) | accessibilityIdentifier("bar"), window());
    return host.frame("bar");
}


TEST(NVKProgressViewTests, ControlSizeIsSmallUnlessSetOnTheViewItself) {
    NVKProgressView bar(0.5, 1.0);
    EXPECT_EQ(bar.controlSize(), ControlSize::small);
    EXPECT_FALSE(bar.accentColor());
    double small = progressBarThickness(ControlSize::small);
    EXPECT_NEAR(barFrame(View(bar) | frame({.width = 200})).height(), small, 0.01);
    // An environment control size around the view loses to its own.
    EXPECT_NEAR(barFrame(View(bar) | controlSize(ControlSize::regular) | frame({.width = 200})).height(), small, 0.01);
    // Here the size is set by the view's own method, before it becomes a View, and this time it
    // takes effect.
    EXPECT_NEAR(barFrame(View(bar.controlSize(ControlSize::regular)) | frame({.width = 200})).height(),
                progressBarThickness(ControlSize::regular), 0.01);
    // Indeterminate: the small spinner.
    EXPECT_NEAR(barFrame(View(NVKProgressView())).width(), progressSpinnerDiameter(ControlSize::small), 0.01);
}

TEST(NVKProgressViewTests, ModifiersComposeInEitherOrderAndLeaveTheReceiver) {
    NVKProgressView base(std::optional<double>(0.25), 1.0);
    // Each setter returns a changed copy, so base can start both chains and is checked to be
    // unchanged below.
    auto a = base.accentColor(Color::red).controlSize(ControlSize::large);
    auto b = base.controlSize(ControlSize::large).accentColor(Color::red);
    EXPECT_EQ(a.accentColor(), b.accentColor());
    EXPECT_EQ(a.controlSize(), b.controlSize());
    EXPECT_FALSE(base.accentColor());
    EXPECT_EQ(base.controlSize(), ControlSize::small);
    // Passing nullopt takes an accent colour away again.
    EXPECT_FALSE(a.accentColor(std::nullopt).accentColor());
}

TEST(NVKProgressViewTests, AccentColourCoversExactlyThePixelsTheIndicatorDraws) {
    HeadlessHost host(View(NVKProgressView(0.5, 1.0).accentColor(Color::red)) | frame({.width = 200}) |
                          accessibilityIdentifier("bar"),
                      window());
    // At 0.5 of 1.0 the fill of the 200-point bar ends at 100, so 50 lies in the middle of the
    // fill and 150 in the middle of the track.
    Rect bar = host.frame("bar");
    auto bitmap = host.render();
    RGBA red = Color::red.resolve(ColorScheme::light);
    expectColor(bitmap->pixelAt({bar.minX() + 50, bar.midY()}), red, "fill");
    // The track keeps its coverage (10 %) and takes the accent colour.
    expectColor(bitmap->pixelAt({bar.minX() + 150, bar.midY()}), over(RGBA{red.red, red.green, red.blue, 0.1}, kBackground),
                "track");
    // Three points above the bar the background must be untouched, so the accent does not tint the
    // whole rectangle around it.
    expectColor(bitmap->pixelAt({bar.minX() + 100, bar.minY() - 3}), kBackground, "outside");
}

TEST(NVKProgressViewTests, WithoutAccentTheIndicatorKeepsItsOwnColours) {
    HeadlessHost host(View(NVKProgressView(0.5, 1.0)) | frame({.width = 200}) | accessibilityIdentifier("bar"), window());
    Rect bar = host.frame("bar");
    auto bitmap = host.render();
    expectColor(bitmap->pixelAt({bar.minX() + 50, bar.midY()}), Color::accentColor.resolve(ColorScheme::light), "fill");
    // Without an accent the track is black at 10 %, the same coverage as in the accented case.
    expectColor(bitmap->pixelAt({bar.minX() + 150, bar.midY()}), over(RGBA{0, 0, 0, 0.1}, kBackground), "track");
}

TEST(NVKProgressViewTests, ValuesPassThroughToThePlatformIndicator) {
    struct Case {
        std::optional<double> value;
        const char* expected;
    };
    // Values beyond the total are accepted and shown at the nearest end: 1.5 of 1.0 reads "100%"
    // and -1 reads "0%". With no value there is no percentage to read.
    for (auto c : {Case{1.5, "100%"}, Case{-1, "0%"}, Case{0.4, "40%"}, Case{std::nullopt, ""}}) {
        HeadlessHost host(View(NVKProgressView(c.value, 1.0)), window());
        auto elements = host.graph().accessibilityElements();
        // front() and [0] need an element to exist, and exactly one also shows that the wrapper
        // adds none of its own.
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].role, AccessibilityRole::progressIndicator);
        EXPECT_EQ(elements[0].value, c.expected);
    }
    HeadlessHost titled(View(NVKProgressView("Loading", std::optional<double>(0.5), 1.0)), window());
    EXPECT_EQ(titled.graph().accessibilityElements().front().label, "Loading");
}

}  // namespace nvk_progress_view_tests
