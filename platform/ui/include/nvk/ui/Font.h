#pragma once
// The font value of the view layer: what a Text is drawn with. It maps onto
// a Pango font description; the platform font model converts its own font
// values into this one. An empty family means "the environment's family"
// (FontFamilyKey), so a whole subtree, or a test, can pin one family.
// Monospaced digits turn on the OpenType "tnum" feature for the whole
// text, so figures keep one advance (a counter does not jiggle) in fonts
// whose digits are proportional; fonts without the feature draw as before.

#include <string>
#include <string_view>

namespace nvk::ui {

// The nine weights, lightest first, with their CSS/Pango numeric values.
enum class FontWeight {
    ultraLight = 100,
    thin = 200,
    light = 300,
    regular = 400,
    medium = 500,
    semibold = 600,
    bold = 700,
    heavy = 800,
    black = 900,
};

enum class FontDesign { standard, serif, rounded, monospaced };

struct Font {
    std::string family;  // empty: the environment's family for `design`
    double size = 13;    // points
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool italic = false;
    bool monospacedDigits = false;

    static Font system(double size, FontWeight weight = FontWeight::regular,
                       FontDesign design = FontDesign::standard) {
        return Font{{}, size, weight, design, false, false};
    }
    // The default text font of the hosts.
    static Font body() { return system(13); }

    Font withWeight(FontWeight w) const { Font f = *this; f.weight = w; return f; }
    Font bold() const { return withWeight(FontWeight::bold); }
    Font withSize(double s) const { Font f = *this; f.size = s; return f; }
    // The same font with digits of equal advance.
    Font monospacedDigit() const { Font f = *this; f.monospacedDigits = true; return f; }

    // The family actually used, given the environment's standard family.
    std::string resolvedFamily(std::string_view environmentFamily) const;

    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace nvk::ui
