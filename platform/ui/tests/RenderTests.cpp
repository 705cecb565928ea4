// Pixel probes of rendered views (scale 2, pinned font, light appearance).

#include <gtest/gtest.h>

#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk::ui;

namespace render_tests {

// Renders small views without a window and compares single pixels with colours worked out by hand.
// Each test builds a host, asks it for the frame of an identified view, and places its probes
// relative to that frame, so they do not depend on where the layout puts the view. A bitmap shows
// one moment, so a test that injects pointer events renders again after each change it wants to
// see. The tolerance lets an 8-bit channel be two steps off, but not three.
constexpr double kTolerance = 2.5 / 255;

RGBA over(RGBA top, RGBA bottom) {
    double a = top.alpha + bottom.alpha * (1 - top.alpha);
    auto mix = [&](double t, double b) { return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / a; };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), a};
}

// The checks are non-fatal, so one bad probe reports every channel that is off; `where` tells
// which probe it was, since the reported line is in this helper.
void expectColor(RGBA actual, RGBA expected, const char* where) {
    EXPECT_NEAR(actual.red, expected.red, kTolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, kTolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, kTolerance) << where;
    EXPECT_NEAR(actual.alpha, expected.alpha, kTolerance) << where;
}

const RGBA kBackground = Color::windowBackground.resolve(ColorScheme::light);
const RGBA kAccent = Color::accentColor.resolve(ColorScheme::light);

// A capsule button: white label on the accent colour, dimmed by hover,
// shrunk while pressed.
struct CapsuleStyle final : ButtonStyle {
    // The background follows the frame, so the capsule fills at least 100 x 32 points and not just
    // the label's size. The hover closure holds its own copy of the state handle because it runs
    // after this call has returned.
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const override {
        auto hovering = ctx.state(false);
        double h = hovering.get() ? 0.8 : 1.0;
        return c.label | foregroundStyle(Color::white.opacity(h)) | frame(FlexibleFrame{.minWidth = 100}) |
               frame({.height = 32}) | background(Capsule(RoundedCornerStyle::continuous).fill(Color::accentColor.opacity(h))) |
               onHover([hovering](bool v) { hovering.set(v); }) | scaleEffect(c.isPressed ? 0.95 : 1);
    }
};


// A quarter of 200 points is 50, so the probe at 25 lies in the fill and the one at 150 on the
// bare track.
TEST(RenderTests, ProgressBarFillsItsFractionInTheTintOverTheTrack) {
    HeadlessHost::Options o;
    o.size = {220, 20};
    HeadlessHost host(ProgressView(0.25) | controlSize(ControlSize::small) | frame({.width = 200}) |
                          accessibilityIdentifier("bar"),
                      o);
    Rect bar = host.frame("bar");
    EXPECT_NEAR(bar.width(), 200, 0.01);
    EXPECT_NEAR(bar.height(), progressBarThickness(ControlSize::small), 0.01);
    auto bitmap = host.render();
    double y = bar.midY();
    expectColor(bitmap->pixelAt({bar.minX() + 25, y}), kAccent, "filled part");
    expectColor(bitmap->pixelAt({bar.minX() + 150, y}), over(RGBA{0, 0, 0, 0.1}, kBackground), "track");
    expectColor(bitmap->pixelAt({bar.minX() + 100, bar.minY() - 2}), kBackground, "above the bar");
}

// Half of 200 points is filled, which puts the probes at 50 and 150 in the middle of the fill and
// of the track.
TEST(RenderTests, TintAndDarkTrackFollowTheEnvironment) {
    HeadlessHost::Options o;
    o.size = {220, 20};
    o.colorScheme = ColorScheme::dark;
    HeadlessHost host(ProgressView(0.5) | tint(Color::red) | frame({.width = 200}) | accessibilityIdentifier("bar"), o);
    Rect bar = host.frame("bar");
    auto bitmap = host.render();
    RGBA bg = Color::windowBackground.resolve(ColorScheme::dark);
    expectColor(bitmap->pixelAt({bar.minX() + 50, bar.midY()}), Color::red.resolve(ColorScheme::dark), "tinted fill");
    expectColor(bitmap->pixelAt({bar.minX() + 150, bar.midY()}), over(RGBA{1, 1, 1, 0.15}, bg), "dark track");
}

TEST(RenderTests, CapsuleButtonColoursHoverAndPress) {
    HeadlessHost::Options o;
    o.size = {160, 60};
    int clicks = 0;
    HeadlessHost host(Button("OK", [&] { ++clicks; }) | buttonStyle(CapsuleStyle{}) | accessibilityIdentifier("ok"), o);
    Rect f = host.frame("ok");
    EXPECT_NEAR(f.width(), 100, 0.01);
    EXPECT_NEAR(f.height(), 32, 0.01);

    Point inside{f.minX() + 20, f.midY() - 8};
    // At rest this point is just inside the left end. Pressing moves that end in by 50 * 0.05 =
    // 2.5 points, past the probe at 1.5.
    Point nearEnd{f.minX() + 1.5, f.midY()};
    Point corner{f.minX() + 1, f.minY() + 1};
    auto idle = host.render();
    expectColor(idle->pixelAt(inside), kAccent, "body");
    expectColor(idle->pixelAt(nearEnd), kAccent, "rounded end");
    expectColor(idle->pixelAt(corner), kBackground, "outside the corner");
    // The label is white text: somewhere in the middle band there are
    // near-white pixels.
    bool sawWhite = false;
    // Half a point is one pixel at scale 2, so the scan skips no pixel column of the band.
    for (double x = f.midX() - 12; x < f.midX() + 12; x += 0.5)
        sawWhite = sawWhite || (idle->pixelAt({x, f.midY()}).blue > 0.95 && idle->pixelAt({x, f.midY()}).red > 0.9);
    EXPECT_TRUE(sawWhite);

    host.pointerMoved(f.center());
    auto hovered = host.render();
    expectColor(hovered->pixelAt(inside), over(RGBA{kAccent.red, kAccent.green, kAccent.blue, 0.8}, kBackground),
                "hovered body");

    // The pointer is still over the button, so the pressed picture keeps the hover opacity of 0.8
    // as well as shrinking.
    host.pointerDown(f.center());
    auto pressed = host.render();
    // Scaled to 95 % about the centre: the outermost 2.5 points are gone.
    expectColor(pressed->pixelAt(nearEnd), kBackground, "pressed end");
    expectColor(pressed->pixelAt({f.minX() + 20, f.midY() - 8}),
                over(RGBA{kAccent.red, kAccent.green, kAccent.blue, 0.8}, kBackground), "pressed body");
    host.pointerUp(f.center());
    EXPECT_EQ(clicks, 1);
}

// Source-atop paints only where something is already drawn. Without the group the opaque window
// background would count as drawn, and the green would also cover the clear right half.
TEST(RenderTests, CompositingGroupConfinesASourceAtopOverlayToTheContent) {
    HeadlessHost::Options o;
    o.size = {100, 40};
    // A half-width red bar under a green source-atop wash: green only
    // where the bar drew.
    HeadlessHost host(HStack({.spacing = 0}, {Color::red | frame(50, 20), Color::clear | frame(50, 20)}) |
                          overlay(Color::green | blendMode(BlendMode::sourceAtop)) | compositingGroup() |
                          accessibilityIdentifier("bar"),
                      o);
    Rect bar = host.frame("bar");
    auto bitmap = host.render();
    expectColor(bitmap->pixelAt({bar.minX() + 25, bar.midY()}), Color::green.resolve(ColorScheme::light), "covered");
    expectColor(bitmap->pixelAt({bar.minX() + 75, bar.midY()}), kBackground, "uncovered");
}

}  // namespace render_tests
