#pragma once
// Conversions and adjustments of the view layer's colours: hexadecimal
// text both ways, components, HSB adjustment, approximate comparison,
// resolution under an appearance, blending and eased two-colour gradients.
// The hex formats and the RGBA reader are the AppKit layer's
// (nvk/HexPlatformAgnosticColor.h); this converts between them and
// ui::Color. Main thread (resolution sets the drawing appearance).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/Codable.h"
#include "nvk/HexPlatformAgnosticColor.h"
#include "nvk/NSColor.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/UnitCurve.h"

namespace nvk {

// The AppKit form of a colour: sRGB, or a catalogue colour when its light
// and dark values differ.
NSColor nsColor(const ui::Color& color);
// A colour with the AppKit colour's light and dark values (clear for a
// colour without components).
ui::Color colorFromNSColor(const NSColor& color);
// "NSAppearanceNameDarkAqua" for dark, "NSAppearanceNameAqua" for light.
std::string appearanceNameForColorScheme(ui::ColorScheme scheme);
// The colour in a default environment: its value for the current drawing
// appearance.
ui::RGBA resolveInDefaultEnvironment(const ui::Color& color);

std::optional<ui::Color> colorFromHexString(std::string_view text);
std::optional<std::string> hexString(const ui::Color& color, bool omitOpaqueAlpha);
// 0xRRGGBB (higher bits ignored).
ui::Color colorFromHex(std::uint64_t hex, double opacity = 1);
// 0xRRGGBBAA (bits above 31 ignored).
ui::Color colorFromRGBAHex(std::uint64_t hex);

ui::Color tertiaryLabelColor();
std::optional<SRGBAComponents> rgbaComponents(const ui::Color& color);
NSColor::HSBA hsbaComponents(const ui::Color& color);
// Each given factor multiplies its component, clamped to 0...1.
ui::Color adjusted(const ui::Color& color, std::optional<double> hue = std::nullopt,
                   std::optional<double> saturation = std::nullopt, std::optional<double> brightness = std::nullopt,
                   std::optional<double> opacity = std::nullopt);
// Equal, or every component within 0.01 in a default environment.
bool isApproximatelyEqual(const ui::Color& a, const ui::Color& b);
// The colour's sRGB value under the light or dark appearance.
ui::Color resolvedForAppearance(const ui::Color& color, ui::ColorScheme scheme);
// From 15.0 the perceptual mix; before, a straight RGBA blend (none when a
// colour has no components).
std::optional<ui::Color> blended(const ui::Color& color, const ui::Color& other, double fraction);

// The fractions 0, d, 2d, ... (d = 1 / steps) up to 1; none for a
// negative step count, only 0 for 0 steps.
std::vector<double> easedGradientFractions(std::int64_t steps);
// From 15.0 one stop per fraction, start mixed towards end by the curve's
// value there, evenly spaced; before, the two colours.
ui::Gradient easedGradient(const ui::Color& start, const ui::Color& end, const ui::UnitCurve& curve,
                           std::int64_t steps);

// An optional colour coded as "#RRGGBB" / "#RRGGBBAA" or null; text that is
// no hex colour decodes as no colour.
struct HexColor {
    std::optional<ui::Color> color;

    static HexColor decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const HexColor&, const HexColor&) = default;
};

}  // namespace nvk
