/*
 * Converts sRGB colours to OKLab and back, and mixes two colours there so that the steps between
 * them look even. Color::mix runs the mix separately for the light and the dark variant.
 */
#include "nvk/ui/Color.h"

#include <algorithm>
#include <cmath>

namespace nvk::ui {

namespace {
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// A mix in OKLab can fall outside what sRGB can show, so the result is clamped to 0 to 1.
double fromLinear(double c) {
    double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return std::clamp(s, 0.0, 1.0);
}
}  // namespace

// Matrices of the OKLab definition (linear sRGB, D65).
OKLab toOKLab(const RGBA& c) {
    double r = toLinear(c.red), g = toLinear(c.green), b = toLinear(c.blue);
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s, c.alpha};
}

// Applies toOKLab's steps backwards: the cubes undo its cube roots. Alpha passes through
// unchanged.
RGBA fromOKLab(const OKLab& c) {
    double l = c.l + 0.3963377774 * c.a + 0.2158037573 * c.b;
    double m = c.l - 0.1055613458 * c.a - 0.0638541728 * c.b;
    double s = c.l - 0.0894841775 * c.a - 1.2914855480 * c.b;
    l = l * l * l, m = m * m * m, s = s * s * s;
    return {fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), c.alpha};
}

RGBA mixOKLab(const RGBA& from, const RGBA& to, double fraction) {
    // The ends are returned exactly, without the rounding of a round trip.
    if (fraction == 0) return from;
    if (fraction == 1) return to;
    OKLab a = toOKLab(from), b = toOKLab(to);
    double alpha = a.alpha + (b.alpha - a.alpha) * fraction;
    // Premultiplied, so a transparent end takes no colour of its own.
    auto lerp = [&](double x, double y) {
        // Halfway from an opaque 1 to a fully transparent 0, v is 0.5 and alpha is 0.5, so the
        // result is still 1.
        double v = x * a.alpha + (y * b.alpha - x * a.alpha) * fraction;
        return alpha > 0 ? v / alpha : 0;
    };
    RGBA out = fromOKLab({lerp(a.l, b.l), lerp(a.a, b.a), lerp(a.b, b.b), alpha});
    // A fraction outside 0 to 1 can push alpha out of range.
    out.alpha = std::clamp(alpha, 0.0, 1.0);
    return out;
}

Color Color::mix(const Color& other, double fraction) const {
    return Color(mixOKLab(light_, other.light_, fraction), mixOKLab(dark_, other.dark_, fraction));
}

}  // namespace nvk::ui
