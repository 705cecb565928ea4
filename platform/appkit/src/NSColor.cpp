/*
 * Represents colours as a space tag plus a component list, with named catalogue colours that hold
 * a light and a dark variant. A catalogue colour picks its variant from the current drawing
 * appearance each time it is read, so one value can give different components at different
 * moments. Conversions, component reads and HSB all go through resolved() first. Non-empty
 * component lists end with alpha, which the alpha methods rely on; catalogue and pattern colours
 * have empty lists.
 */
#include "nvk/NSColor.h"

#include <algorithm>
#include <cmath>

namespace nvk {

// Lives behind a shared pointer because a colour cannot contain other colours by value. The pair
// is const, so copies of a catalogue colour can share it.
struct NSColor::Variants {
    NSColor light;
    NSColor dark;
};

NSColor NSColor::sRGB(double r, double g, double b, double a) { return NSColor(ColorSpace::sRGB, {r, g, b, a}); }
NSColor NSColor::deviceRGB(double r, double g, double b, double a) {
    return NSColor(ColorSpace::deviceRGB, {r, g, b, a});
}
NSColor NSColor::white(double w, double a) { return NSColor(ColorSpace::genericGray, {w, a}); }
NSColor NSColor::calibratedHSB(double h, double s, double b, double a) {
    double r = 0, g = 0, bl = 0;
    rgbFromHSB({h, s, b, a}, r, g, bl);
    return NSColor(ColorSpace::deviceRGB, {r, g, bl, a});
}
NSColor NSColor::dynamic(std::string name, NSColor light, NSColor dark) {
    // A catalogue colour of catalogue colours resolves each side first.
    NSColor l = light.resolved(), d = dark.resolved();
    // Both sides are concrete by now, so a single resolved() call is enough to leave the
    // catalogue.
    return NSColor(ColorSpace::catalog, {}, std::move(name),
                   std::make_shared<const Variants>(Variants{std::move(l), std::move(d)}));
}
NSColor NSColor::pattern(std::string name) { return NSColor(ColorSpace::pattern, {}, std::move(name)); }

NSColor NSColor::labelColor() {
    return dynamic("labelColor", sRGB(0, 0, 0, 0.85), sRGB(1, 1, 1, 0.85));
}
NSColor NSColor::secondaryLabelColor() {
    return dynamic("secondaryLabelColor", sRGB(0, 0, 0, 0.5), sRGB(1, 1, 1, 0.55));
}
NSColor NSColor::tertiaryLabelColor() {
    return dynamic("tertiaryLabelColor", sRGB(0, 0, 0, 0.26), sRGB(1, 1, 1, 0.25));
}
NSColor NSColor::quaternaryLabelColor() {
    return dynamic("quaternaryLabelColor", sRGB(0, 0, 0, 0.1), sRGB(1, 1, 1, 0.1));
}
NSColor NSColor::textColor() { return dynamic("textColor", sRGB(0, 0, 0, 1), sRGB(1, 1, 1, 1)); }
NSColor NSColor::windowBackgroundColor() {
    return dynamic("windowBackgroundColor", sRGB(0.9254902, 0.9254902, 0.9254902), sRGB(0.1960784, 0.1960784, 0.1960784));
}
NSColor NSColor::controlAccentColor() {
    return dynamic("controlAccentColor", sRGB(0, 0.4784314, 1), sRGB(0.0392157, 0.5176471, 1));
}
NSColor NSColor::linkColor() {
    return dynamic("linkColor", sRGB(0, 0.4078431, 0.8549020), sRGB(0.2549020, 0.6117647, 1));
}
NSColor NSColor::separatorColor() {
    return dynamic("separatorColor", sRGB(0, 0, 0, 0.1), sRGB(1, 1, 1, 0.1));
}
NSColor NSColor::clearColor() { return NSColor(ColorSpace::genericGray, {0, 0}); }
NSColor NSColor::textInsertionPointColor() { return textColor(); }
// Still a catalogue colour, since withAlphaComponent keeps the variants, so the tint follows the
// appearance.
NSColor NSColor::selectedTextBackgroundColor() { return controlAccentColor().withAlphaComponent(0.3); }

NSColor NSColor::resolved() const {
    if (space_ != ColorSpace::catalog) return *this;
    return NSAppearance::currentDrawingAppearance().isDarkAppearance() ? variants_->dark : variants_->light;
}

std::optional<NSColor> NSColor::usingColorSpace(ColorSpace space) const {
    NSColor c = resolved();
    // Tested before the same-space shortcut, so even pattern to pattern yields nullopt. A
    // catalogue colour is a valid source but not a valid target.
    if (c.space_ == ColorSpace::pattern || space == ColorSpace::pattern || space == ColorSpace::catalog)
        return std::nullopt;
    if (c.space_ == space) return c;
    const auto& k = c.components_;
    if (space == ColorSpace::genericGray) {
        // Rec. 709 luma of the RGB values.
        double w = c.space_ == ColorSpace::genericGray ? k[0] : 0.2126 * k[0] + 0.7152 * k[1] + 0.0722 * k[2];
        // Alpha is carried over unchanged. Opaque (0, 0.5, 1) becomes white 0.3576 + 0.0722 =
        // 0.4298 with alpha 1.
        return NSColor(space, {w, k.back()});
    }
    if (c.space_ == ColorSpace::genericGray) return NSColor(space, {k[0], k[0], k[0], k[1]});
    // Between sRGB and device RGB only the tag changes; the numbers are kept as they are.
    return NSColor(space, k);
}

std::vector<double> NSColor::cgColorComponents() const { return resolved().components_; }

std::optional<NSColor::HSBA> NSColor::hsba() const {
    auto rgb = usingColorSpace(ColorSpace::deviceRGB);
    if (!rgb) return std::nullopt;
    const auto& k = rgb->components_;
    // Indexing up to k[3] holds because a device RGB colour has four components, even when it came
    // from grey.
    return hsbFromRGB(k[0], k[1], k[2], k[3]);
}

double NSColor::alphaComponent() const {
    NSColor c = resolved();
    // A pattern has no components and counts as opaque.
    return c.components_.empty() ? 1 : c.components_.back();
}

NSColor NSColor::withAlphaComponent(double alpha) const {
    // Changes both variants and rebuilds the catalogue colour under the same name, rather than
    // freezing whichever side is current.
    if (space_ == ColorSpace::catalog)
        return dynamic(name_, variants_->light.withAlphaComponent(alpha), variants_->dark.withAlphaComponent(alpha));
    if (components_.empty()) return *this;
    NSColor c = *this;
    c.components_.back() = alpha;
    return c;
}

bool operator==(const NSColor& a, const NSColor& b) {
    if (a.space_ != b.space_ || a.name_ != b.name_ || a.components_ != b.components_) return false;
    // Only catalogue colours have variants to follow. Their component lists are empty, so the name
    // and the variants decide; the pointer test settles copies quickly.
    if (a.space_ != NSColor::ColorSpace::catalog) return true;
    return a.variants_ == b.variants_ ||
           (a.variants_->light == b.variants_->light && a.variants_->dark == b.variants_->dark);
}

// Hue is a fraction of a full turn, from 0 up to 1. For (0, 0.5, 1), blue is largest and delta is
// 1, so h = 4 - 0.5 = 3.5 and the hue is 3.5 / 6 = 0.583. Greys have delta 0 and keep hue 0, which
// avoids dividing by zero.
NSColor::HSBA hsbFromRGB(double r, double g, double b, double alpha) {
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double delta = mx - mn;
    NSColor::HSBA out{0, mx > 0 ? delta / mx : 0, mx, alpha};
    if (delta > 0) {
        double h;
        if (mx == r)
            h = (g - b) / delta;
        else if (mx == g)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        h /= 6;
        // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.083, which wraps to 0.917.
        if (h < 0) h += 1;
        out.hue = h;
    }
    return out;
}

void rgbFromHSB(const NSColor::HSBA& hsb, double& r, double& g, double& b) {
    // Any finite hue wraps into one turn, so 1 acts as 0 and -0.25 as 0.75.
    double h = hsb.hue - std::floor(hsb.hue), s = hsb.saturation, v = hsb.brightness;
    double h6 = h * 6;
    // The sector picks which channel holds the peak. Hue 0.583 with full saturation and brightness
    // gives h6 = 3.5, sector 3, f = 0.5 and q = 0.5, hence (0, 0.5, 1) again. The modulo covers a
    // tiny negative hue that rounds up to a full turn.
    int i = static_cast<int>(h6) % 6;
    double f = h6 - std::floor(h6);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

}  // namespace nvk
