#pragma once
// Colours of the view layer: sRGB with straight alpha, optionally with a
// separate value for the dark appearance. A Color is also a view (it fills
// the space it is offered; see View.h).

#include <optional>

namespace nvk::ui {

enum class ColorScheme { light, dark };

struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color {
public:
    constexpr Color() = default;
    constexpr Color(RGBA light) : light_(light), dark_(light) {}
    constexpr Color(RGBA light, RGBA dark) : light_(light), dark_(dark) {}

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return Color(RGBA{r, g, b, a}); }
    static constexpr Color grayscale(double w, double a = 1) { return Color(RGBA{w, w, w, a}); }
    // A colour that changes with the appearance.
    static constexpr Color dynamic(Color light, Color dark) { return Color(light.light_, dark.dark_); }
    // 0xRRGGBB.
    static constexpr Color hex(unsigned rgb, double a = 1) {
        return Color(RGBA{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a});
    }

    static const Color black;
    static const Color white;
    static const Color clear;
    static const Color gray;
    static const Color red;
    static const Color green;
    static const Color blue;
    // The system accent colour (a blue), per appearance.
    static const Color accentColor;
    // Label colours of text, per appearance.
    static const Color primary;
    static const Color secondary;
    // The default window background of the hosts.
    static const Color windowBackground;

    // Alpha multiplied by `factor` in both appearances.
    constexpr Color opacity(double factor) const {
        RGBA l = light_, d = dark_;
        l.alpha *= factor;
        d.alpha *= factor;
        return Color(l, d);
    }
    constexpr RGBA resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark_ : light_; }

    // Mixed towards `other` by `fraction` in the perceptual space (OKLab,
    // premultiplied alpha), each appearance with its own values: 0 gives
    // this colour, 1 gives `other` exactly.
    Color mix(const Color& other, double fraction) const;

    friend bool operator==(const Color&, const Color&) = default;

private:
    RGBA light_{};
    RGBA dark_{};
};

inline constexpr Color Color::black = Color::rgb(0, 0, 0);
inline constexpr Color Color::white = Color::rgb(1, 1, 1);
inline constexpr Color Color::clear = Color::rgb(0, 0, 0, 0);
inline constexpr Color Color::gray = Color::rgb(0.5568627, 0.5568627, 0.5764706);
inline constexpr Color Color::red = Color::rgb(1, 0.2313725, 0.1882353);
inline constexpr Color Color::green = Color::rgb(0.2039216, 0.7803922, 0.3490196);
inline constexpr Color Color::blue = Color::rgb(0, 0.4784314, 1);
inline constexpr Color Color::accentColor =
    Color(RGBA{0, 0.4784314, 1, 1}, RGBA{0.0392157, 0.5176471, 1, 1});
inline constexpr Color Color::primary = Color(RGBA{0, 0, 0, 0.85}, RGBA{1, 1, 1, 0.85});
inline constexpr Color Color::secondary = Color(RGBA{0, 0, 0, 0.5}, RGBA{1, 1, 1, 0.55});
inline constexpr Color Color::windowBackground =
    Color(RGBA{0.9254902, 0.9254902, 0.9254902, 1}, RGBA{0.1960784, 0.1960784, 0.1960784, 1});

// Straight sRGB <-> OKLab (L, a, b) with the alpha carried along.
struct OKLab {
    double l = 0;
    double a = 0;
    double b = 0;
    double alpha = 1;
};
OKLab toOKLab(const RGBA& c);
RGBA fromOKLab(const OKLab& c);
RGBA mixOKLab(const RGBA& from, const RGBA& to, double fraction);

}  // namespace nvk::ui
