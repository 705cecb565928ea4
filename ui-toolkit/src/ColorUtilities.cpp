/*
 * Converts between declarative colors, platform colors, hex values and HSB, and derives adjusted,
 * blended and eased colors from them. Conversions through nsColor keep separate light and dark
 * variants, while resolveInDefaultEnvironment picks one variant by the current drawing appearance.
 * Results built on the latter therefore depend on where they are called; resolvedForAppearance
 * uses this by switching the appearance around the call.
 */
#include "nvk/ColorUtilities.h"

#include "nvk/PlatformColorAndImage.h"

#include <algorithm>

#include "nvk/ui/PlatformVersion.h"

namespace nvk {

namespace {
NSColor srgb(const ui::RGBA& c) { return NSColor::sRGB(c.red, c.green, c.blue, c.alpha); }
double clamp01(double v) { return v <= 0 ? 0 : (v > 1 ? 1 : v); }
}  // namespace

NSColor nsColor(const ui::Color& color) {
    ui::RGBA light = color.resolve(ui::ColorScheme::light), dark = color.resolve(ui::ColorScheme::dark);
    // A color that is the same in both schemes becomes a fixed color; only differing variants need
    // a dynamic one.
    if (light == dark) return srgb(light);
    return NSColor::dynamic("", srgb(light), srgb(dark));
}

ui::Color colorFromNSColor(const NSColor& color) { return colorFromPlatformColor(color); }

std::string appearanceNameForColorScheme(ui::ColorScheme scheme) {
    return scheme == ui::ColorScheme::dark ? NSAppearance::darkAqua().name : NSAppearance::aqua().name;
}

ui::RGBA resolveInDefaultEnvironment(const ui::Color& color) {
    return color.resolve(NSAppearance::currentDrawingAppearance().isDarkAppearance() ? ui::ColorScheme::dark
                                                                                      : ui::ColorScheme::light);
}

std::optional<ui::Color> colorFromHexString(std::string_view text) {
    auto parsed = HexPlatformAgnosticColor::parseHexString(text);
    if (!parsed) return std::nullopt;
    return colorFromHex(parsed->rgb, parsed->opacity);
}

std::optional<std::string> hexString(const ui::Color& color, bool omitOpaqueAlpha) {
    return HexPlatformAgnosticColor::hexString(nsColor(color), omitOpaqueAlpha);
}

// Reads the low 24 bits as red, green, blue and ignores higher ones: 0xFF8000 gives red 1, green
// 128/255 (about 0.502) and blue 0.
ui::Color colorFromHex(std::uint64_t hex, double opacity) {
    return ui::Color::rgb(static_cast<double>((hex >> 16) & 0xFF) / 255, static_cast<double>((hex >> 8) & 0xFF) / 255,
                          static_cast<double>(hex & 0xFF) / 255, opacity);
}

// Here alpha is the lowest byte, so the value needs all eight digits: 0xFF8000FF is opaque orange,
// but 0xFF8000 would read as red 0, green 1, blue 0.502 and alpha 0.
ui::Color colorFromRGBAHex(std::uint64_t hex) {
    return ui::Color::rgb(static_cast<double>((hex >> 24) & 0xFF) / 255, static_cast<double>((hex >> 16) & 0xFF) / 255,
                          static_cast<double>((hex >> 8) & 0xFF) / 255, static_cast<double>(hex & 0xFF) / 255);
}

ui::Color tertiaryLabelColor() { return colorFromNSColor(NSColor::tertiaryLabelColor()); }

std::optional<SRGBAComponents> rgbaComponents(const ui::Color& color) { return sRGBAComponents(nsColor(color)); }

NSColor::HSBA hsbaComponents(const ui::Color& color) {
    // A color without HSB components counts as opaque black.
    return nsColor(color).hsba().value_or(NSColor::HSBA{0, 0, 0, 1});
}

// The optional arguments are factors, not new values. Brightness 0.8 with factor 1.5 gives 1.2,
// limited to 1; hue is limited the same way and does not wrap round. A component without a factor
// is kept as it is.
ui::Color adjusted(const ui::Color& color, std::optional<double> hue, std::optional<double> saturation,
                   std::optional<double> brightness, std::optional<double> opacity) {
    NSColor::HSBA c = hsbaComponents(color);
    auto apply = [](double v, std::optional<double> f) { return f ? clamp01(v * *f) : v; };
    NSColor::HSBA out{apply(c.hue, hue), apply(c.saturation, saturation), apply(c.brightness, brightness),
                      apply(c.alpha, opacity)};
    double r = 0, g = 0, b = 0;
    rgbFromHSB(out, r, g, b);
    return ui::Color::rgb(r, g, b, out.alpha);
}

bool isApproximatelyEqual(const ui::Color& a, const ui::Color& b) {
    if (a == b) return true;
    // Unequal colors are compared only in the current appearance, so a pair may match in light and
    // differ in dark. Each component, alpha included, must differ by less than 0.01.
    ui::RGBA x = resolveInDefaultEnvironment(a), y = resolveInDefaultEnvironment(b);
    auto near = [](double p, double q) { return std::abs(p - q) < 0.01; };
    return near(x.red, y.red) && near(x.green, y.green) && near(x.blue, y.blue) && near(x.alpha, y.alpha);
}

ui::Color resolvedForAppearance(const ui::Color& color, ui::ColorScheme scheme) {
    // Rounds each component to single precision, then widens it again.
    auto toFloat = [](const ui::RGBA& c) {
        auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
        return ui::Color::rgb(f(c.red), f(c.green), f(c.blue), f(c.alpha));
    };
    ui::RGBA fallback = resolveInDefaultEnvironment(color);
    auto appearance = NSAppearance::named(appearanceNameForColorScheme(scheme));
    if (!appearance) return toFloat(fallback);
    ui::RGBA resolved = fallback;
    // The color must be resolved inside the block, since resolveInDefaultEnvironment reads the
    // appearance that is current at that moment.
    appearance->performAsCurrentDrawingAppearance([&] { resolved = resolveInDefaultEnvironment(color); });
    return toFloat(resolved);
}

std::optional<ui::Color> blended(const ui::Color& color, const ui::Color& other, double fraction) {
    if (ui::platformVersionAtLeast(15)) return color.mix(other, fraction);
    auto b = rgbaComponents(other), a = rgbaComponents(color);
    if (!a || !b) return std::nullopt;
    // Before version 15 the mix is linear per sRGB component: 0.2 towards 0.6 at fraction 0.25
    // gives 0.3. The fraction is not limited to 0...1 here.
    auto lerp = [fraction](double p, double q) { return p + (q - p) * fraction; };
    return ui::Color::rgb(lerp(a->red, b->red), lerp(a->green, b->green), lerp(a->blue, b->blue),
                          lerp(a->alpha, b->alpha));
}

// Positions from 0 in steps of 1/steps, up to 1 at most: 4 gives 0, 0.25, 0.5, 0.75 and 1. A
// negative count gives none. Zero makes d infinite and gives just 0, because the first position is
// set directly and not as 0 times infinity, which is NaN.
std::vector<double> easedGradientFractions(std::int64_t steps) {
    std::vector<double> out;
    double d = 1.0 / static_cast<double>(steps);
    if (d < 0) return out;
    for (std::int64_t i = 0;; ++i) {
        // Each position is one rounded product, never a running sum.
        double t = i == 0 ? 0.0 : static_cast<double>(i) * d;
        if (t > 1) break;
        out.push_back(t);
        if (t == 1) break;
    }
    return out;
}

ui::Gradient easedGradient(const ui::Color& start, const ui::Color& end, const ui::UnitCurve& curve,
                           std::int64_t steps) {
    // Before version 15 the curve and steps are ignored and the gradient has just the two end
    // colors.
    if (!ui::platformVersionAtLeast(15)) return ui::Gradient::colors({start, end});
    std::vector<ui::Color> colors;
    for (double t : easedGradientFractions(steps)) colors.push_back(start.mix(end, curve.value(t)));
    return ui::Gradient::colors(colors);
}

HexColor HexColor::decode(Decoder& decoder) {
    auto container = decoder.singleValueContainer();
    if (container.decodeNil()) return {};
    // Null and unreadable text both decode to no color; unlike CodableColor, bad text does not
    // throw.
    return {colorFromHexString(container.decodeString())};
}

void HexColor::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    // An opaque color is written without alpha digits. No color, or one without a hex form, is
    // written as null.
    std::optional<std::string> text = color ? hexString(*color, true) : std::nullopt;
    if (text)
        container.encodeString(*text);
    else
        container.encodeNil();
}

}  // namespace nvk
