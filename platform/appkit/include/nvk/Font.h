#pragma once
// The declarative font vocabulary: text styles, weights and designs as the
// view layer names them, and Font, a description built from them (a text
// style or a fixed size, with optional weight and design, and the
// monospaced-digit and monospaced modifiers). The AppKit font model
// (NSFont) is reached through the mappings of the AppKit toolbelt; the view
// layer resolves a Font with resolvedFont().

#include "nvk/NSFont.h"

#include <optional>
#include <variant>

namespace nvk {

struct Font {
    enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

    // A weight value; the nine named weights are compared by exact value.
    struct Weight {
        double value = 0;

        static constexpr Weight ultraLight() { return {-0.8}; }
        static constexpr Weight thin() { return {-0.6}; }
        static constexpr Weight light() { return {-0.4}; }
        static constexpr Weight regular() { return {0.0}; }
        static constexpr Weight medium() { return {0.23}; }
        static constexpr Weight semibold() { return {0.3}; }
        static constexpr Weight bold() { return {0.4}; }
        static constexpr Weight heavy() { return {0.56}; }
        static constexpr Weight black() { return {0.62}; }

        friend constexpr bool operator==(Weight, Weight) = default;
    };

    // standard is the platform's default design.
    enum class Design { standard, serif, rounded, monospaced };

    // A text style (follows the text-size table) or a fixed point size.
    std::variant<TextStyle, double> base = TextStyle::body;
    std::optional<Weight> weight;
    std::optional<Design> design;
    bool monospacedDigit = false;
    bool monospaced = false;

    // Font.system(size:weight:design:); no design means the default one.
    static Font system(double size, Weight weight = Weight::regular(), std::optional<Design> design = std::nullopt) {
        return Font{size, weight, design, false, false};
    }
    // Font.system(_:design:weight:); absent weight means the style's own.
    static Font system(TextStyle style, std::optional<Design> design = std::nullopt,
                       std::optional<Weight> weight = std::nullopt) {
        return Font{style, weight, design, false, false};
    }

    Font monospacedDigitFont() const {
        Font f = *this;
        f.monospacedDigit = true;
        return f;
    }
    Font monospacedFont() const {
        Font f = *this;
        f.monospaced = true;
        return f;
    }

    // The concrete font the renderer draws with: the text style's size and
    // weight from NSFont's table unless overridden, the design's family.
    NSFont resolvedFont() const;

    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace nvk
