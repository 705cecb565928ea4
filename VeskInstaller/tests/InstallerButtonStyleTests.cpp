/*
 * Checks the installer's button style at two levels: first the colour functions alone, as a table
 * of role, scheme and hover, then the pixels a headless host draws. The drawing tests build a
 * button, update the host, read the button's frame by its identifier and probe points measured
 * from that frame. Expected pixels are blended over the window background, since some fills are
 * translucent.
 */
#include "nvk/InstallerButtonStyle.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <gtest/gtest.h>

namespace nvk {
namespace installer_button_style_tests {

using namespace ui;

// About 0.0098, so a channel may be off by two 8-bit steps (0.0078) but not by three (0.0118).
constexpr double kTolerance = 2.5 / 255;

// Source-over blending of colours whose channels are not premultiplied, hence the division by the
// resulting alpha. Black at 0.1 over opaque white gives alpha 0.1 + 1 * 0.9 = 1 and channels of
// 0.9. At least one colour must have some alpha, or the division is 0 / 0.
RGBA over(RGBA top, RGBA bottom) {
    const double a = top.alpha + bottom.alpha * (1 - top.alpha);
    auto mix = [&](double t, double b) { return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / a; };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), a};
}

void expectColor(RGBA actual, RGBA expected, const std::string& where) {
    EXPECT_NEAR(actual.red, expected.red, kTolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, kTolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, kTolerance) << where;
    EXPECT_NEAR(actual.alpha, expected.alpha, kTolerance) << where;
}

TEST(InstallerButtonStyle, ColoursByRoleAppearanceAndHover) {
    struct Case {
        const char* name;
        std::optional<ButtonRole> role;
        ColorScheme scheme;
        bool hovering;
        RGBA foreground;
        RGBA background;
    };
    const RGBA accentLight = Color::accentColor.resolve(ColorScheme::light);
    const RGBA accentDark = Color::accentColor.resolve(ColorScheme::dark);
    // Hovering multiplies the alpha by 0.8 and leaves the channels alone: 0.1 becomes 0.08, 0.75
    // becomes 0.6 and 1 becomes 0.8. The "cancel light" and "cancel dark" rows use the destructive
    // role; ButtonRole::cancel itself expects the same accent fill as no role.
    const Case cases[] = {
        {"cancel light", ButtonRole::destructive, ColorScheme::light, false, {0, 0, 0, 1}, {0, 0, 0, 0.1}},
        {"cancel dark", ButtonRole::destructive, ColorScheme::dark, false, {0, 0, 0, 1}, {1, 1, 1, 0.75}},
        {"cancel light hovered", ButtonRole::destructive, ColorScheme::light, true, {0, 0, 0, 0.8}, {0, 0, 0, 0.08}},
        {"cancel dark hovered", ButtonRole::destructive, ColorScheme::dark, true, {0, 0, 0, 0.8}, {1, 1, 1, 0.6}},
        {"retry light", std::nullopt, ColorScheme::light, false, {1, 1, 1, 1}, accentLight},
        {"retry dark", std::nullopt, ColorScheme::dark, false, {1, 1, 1, 1}, accentDark},
        {"cancel role", ButtonRole::cancel, ColorScheme::light, false, {1, 1, 1, 1}, accentLight},
        {"retry hovered", std::nullopt, ColorScheme::light, true, {1, 1, 1, 0.8}, {accentLight.red, accentLight.green, accentLight.blue, 0.8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(InstallerButtonStyle::foregroundColor(c.role, c.hovering).resolve(c.scheme), c.foreground, "text");
        expectColor(InstallerButtonStyle::backgroundColor(c.role, c.scheme, c.hovering).resolve(c.scheme), c.background,
                    "capsule");
    }
}

struct Probe {
    std::optional<ButtonRole> role;
    ColorScheme scheme;
};

// The host is larger than the 100 by 32 button, which leaves window background around it for the
// probes to hit.
HeadlessHost::Options options(ColorScheme scheme) {
    HeadlessHost::Options o;
    o.size = {200, 60};
    o.colorScheme = scheme;
    return o;
}

View button(std::optional<ButtonRole> role, std::string title = "Go") {
    // The identifier goes on after the style, and host.frame("button") finds the button by it.
    return Button(Text(std::move(title)), [] {}, role) | buttonStyle(InstallerButtonStyle{}) | accessibilityIdentifier("button");
}

TEST(InstallerButtonStyle, DrawsACapsuleAtLeast100By32InTheRoleColour) {
    for (const auto& p : {Probe{ButtonRole::destructive, ColorScheme::light}, Probe{ButtonRole::destructive, ColorScheme::dark},
                          Probe{std::nullopt, ColorScheme::light}, Probe{std::nullopt, ColorScheme::dark}}) {
        const std::string where = std::string(p.role ? "cancel " : "retry ") + (p.scheme == ColorScheme::dark ? "dark" : "light");
        SCOPED_TRACE(where);
        HeadlessHost host(button(p.role), options(p.scheme));
        host.update();
        const Rect frame = host.frame("button");
        EXPECT_DOUBLE_EQ(frame.size.width, 100);
        EXPECT_DOUBLE_EQ(frame.size.height, 32);
        auto bitmap = host.render();
        const RGBA window = Color::windowBackground.resolve(p.scheme);
        // No pointer event has been sent to this host, so the unhovered fill applies.
        const RGBA fill = InstallerButtonStyle::backgroundColor(p.role, p.scheme, false).resolve(p.scheme);
        // Inside the capsule, away from the label; outside its rounded corner.
        expectColor(bitmap->pixelAt({frame.minX() + 20, frame.midY()}), over(fill, window), where + " capsule");
        // With a height of 32 the end caps have a radius of 16. This point is 15 across and 15
        // down from the cap's centre, about 21.2 away, so it shows the window although it lies
        // within the frame.
        expectColor(bitmap->pixelAt({frame.minX() + 1, frame.minY() + 1}), window, where + " corner");
    }
}

TEST(InstallerButtonStyle, HoverDimsAndPressShrinks) {
    HeadlessHost host(button(std::nullopt), options(ColorScheme::light));
    host.update();
    // Taken once at rest, so later probes stay put while the drawn capsule shrinks.
    const Rect frame = host.frame("button");
    const RGBA window = Color::windowBackground.resolve(ColorScheme::light);
    const RGBA accent = Color::accentColor.resolve(ColorScheme::light);
    const Point inside{frame.minX() + 20, frame.midY()};

    host.pointerMoved(inside);
    // Each pointer event is followed by an update before rendering, so that the picture reflects
    // the new state.
    host.update();
    expectColor(host.render()->pixelAt(inside), over(RGBA{accent.red, accent.green, accent.blue, 0.8}, window), "hovered");

    // Pressed: 95 % about the centre, so the left edge moves in by 2.5 points.
    host.pointerDown(inside);
    host.update();
    auto pressed = host.render();
    // 1.5 points lies between the resting edge at 0 and the pressed edge at 2.5, so window colour
    // here shows shrinking and not just dimming.
    expectColor(pressed->pixelAt({frame.minX() + 1.5, frame.midY()}), window, "left edge while pressed");
    host.pointerUp(inside);
    host.update();
    // The pointer is still over the button after the release, so the fill is back at full size but
    // keeps the hover alpha of 0.8.
    expectColor(host.render()->pixelAt({frame.minX() + 1.5, frame.midY()}),
                over(RGBA{accent.red, accent.green, accent.blue, 0.8}, window), "left edge released");

    host.pointerMoved({frame.maxX() + 40, frame.midY()});
    host.update();
    // Compared without blending, which relies on the accent colour being opaque.
    expectColor(host.render()->pixelAt(inside), accent, "not hovered");
}

TEST(InstallerButtonStyle, WideLabelWidensTheCapsuleOnly) {
    HeadlessHost host(button(std::nullopt, "A considerably longer label"), options(ColorScheme::light));
    host.update();
    const Rect frame = host.frame("button");
    // Only a lower bound, because the exact width depends on how the text is measured; 100 is a
    // minimum, while the height stays fixed.
    EXPECT_GT(frame.size.width, 100);
    EXPECT_DOUBLE_EQ(frame.size.height, 32);
}

}  // namespace
}  // namespace nvk
