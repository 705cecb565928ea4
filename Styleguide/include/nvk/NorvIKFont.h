#pragma once
// The design system's description of a font: a text style (following the
// text-size table) or a fixed point size, each with a weight and a design.
// A value is small and immutable; font() converts it for the view layer,
// nsFont() for AppKit text. Presets are made once per process, on first
// read, and then shared (thread-safe).

#include "nvk/Font.h"
#include "nvk/NSAppearance.h"
#include "nvk/NSFont.h"

#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace nvk {

class NorvIKFont {
public:
    // One of the platform's system designs, or the default design with
    // digits of equal width.
    class SizeDesign {
    public:
        static SizeDesign fontDesign(Font::Design design) { return SizeDesign(design); }
        static SizeDesign monospacedDigit() { return SizeDesign(std::nullopt); }
        static SizeDesign defaultDesign() { return fontDesign(Font::Design::standard); }
        static SizeDesign monospaced() { return fontDesign(Font::Design::monospaced); }

        bool isMonospacedDigit() const { return !design_; }
        // The system design of a fontDesign value; none for monospacedDigit.
        const std::optional<Font::Design>& design() const { return design_; }

        friend bool operator==(const SizeDesign&, const SizeDesign&) = default;

    private:
        explicit SizeDesign(std::optional<Font::Design> d) : design_(d) {}
        std::optional<Font::Design> design_;
    };

    struct Style {
        Font::TextStyle textStyle;
        std::optional<Font::Weight> weight;  // none: the style's own weight
        SizeDesign design;
        NSFontDescriptor::SymbolicTraits traits;
    };
    struct Size {
        double pointSize;
        Font::Weight weight;
        SizeDesign design;
    };

    // A caseless namespace of the design system.
    struct NorvIK {
        NorvIK() = delete;
    };

    enum class Setting { disabled };
    static std::string_view rawValue(Setting setting);
    static std::optional<Setting> settingFromRawValue(std::string_view raw);
    static constexpr std::array<Setting, 1> allSettings{Setting::disabled};

    static NorvIKFont style(Font::TextStyle textStyle, std::optional<Font::Weight> weight, SizeDesign design,
                            NSFontDescriptor::SymbolicTraits traits) {
        return NorvIKFont(Style{textStyle, weight, design, traits});
    }
    static NorvIKFont size(double pointSize, Font::Weight weight, SizeDesign design) {
        return NorvIKFont(Size{pointSize, weight, design});
    }

    const std::variant<Style, Size>& value() const { return value_; }

    // The view layer's font.
    Font font() const;
    // The AppKit font; the appearance does not change the result here.
    NSFont nsFont(const NSAppearance* compatibleWith = nullptr) const;

    // Size fonts: the weight, or regular when none. Style fonts: the weight
    // (none: the style's own). Rebuilt style values have no traits.
    NorvIKFont weight(std::optional<Font::Weight> weight) const;
    NorvIKFont bold() const { return weight(Font::Weight::bold()); }
    NorvIKFont design(SizeDesign design) const;
    NorvIKFont monospaced() const { return design(SizeDesign::monospaced()); }

    static const NorvIKFont& largeTitle();
    static const NorvIKFont& title();
    static const NorvIKFont& title2();
    static const NorvIKFont& title3();
    static const NorvIKFont& headline();
    static const NorvIKFont& subheadline();
    static const NorvIKFont& body();
    static const NorvIKFont& callout();
    static const NorvIKFont& footnote();
    static const NorvIKFont& caption();
    static const NorvIKFont& caption2();
    static const NorvIKFont& title2Semibold();
    // Semibold subheadline from system version 26.0.0 on, regular before;
    // decided at the first read.
    static const NorvIKFont& adaptiveSubheadline();
    static NorvIKFont adaptiveSubheadline(bool isOSVersion26OrLater);

private:
    explicit NorvIKFont(std::variant<Style, Size> v) : value_(std::move(v)) {}
    std::variant<Style, Size> value_;
};

// The weight that goes with a text style: semibold for headline, else none.
std::optional<Font::Weight> defaultWeight(Font::TextStyle style);

// The font a view shows for fontWithOverrides(font, weight, design): the
// font with that weight, then in that design.
Font fontWithOverrides(const NorvIKFont& font, std::optional<Font::Weight> weight, Font::Design design);

}  // namespace nvk
