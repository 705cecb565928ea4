#pragma once
// The AppKit-like font model: fonts, font descriptors, text styles, weights,
// system designs and symbolic traits, rendered through Pango.
//
// A text style's preferred font comes from one table (textStyleMetrics):
// the desktop platform's usual sizes at the default text size. Families are
// the fontconfig generics ("Sans", "Serif", "Monospace"); this platform has
// no rounded system face, so asking for the rounded design yields no
// descriptor. Values are immutable and may cross threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace nvk {

class NSFontDescriptor;

class NSFont {
public:
    // A text style, identified by its raw string; unknown raw strings are
    // kept as they are.
    struct TextStyle {
        std::string rawValue;

        static TextStyle largeTitle() { return {"NSCTFontLargeTitleUsage"}; }
        static TextStyle title1() { return {"NSCTFontTitle1Usage"}; }
        static TextStyle title2() { return {"NSCTFontTitle2Usage"}; }
        static TextStyle title3() { return {"NSCTFontTitle3Usage"}; }
        static TextStyle headline() { return {"NSCTFontHeadlineUsage"}; }
        static TextStyle subheadline() { return {"NSCTFontSubheadlineUsage"}; }
        static TextStyle body() { return {"NSCTFontBodyUsage"}; }
        static TextStyle callout() { return {"NSCTFontCalloutUsage"}; }
        static TextStyle footnote() { return {"NSCTFontFootnoteUsage"}; }
        static TextStyle caption1() { return {"NSCTFontCaption1Usage"}; }
        static TextStyle caption2() { return {"NSCTFontCaption2Usage"}; }

        friend bool operator==(const TextStyle&, const TextStyle&) = default;
    };

    // A weight on the platform's scale (-1 lightest .. 1 heaviest); the nine
    // named weights are compared by exact value.
    struct Weight {
        double rawValue = 0;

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

    struct TextStyleMetrics {
        double pointSize;
        Weight weight;
    };
    // Size and weight of a text style's preferred font; body's for unknown styles.
    static TextStyleMetrics textStyleMetrics(const TextStyle& style);

    // The font for descriptor at size (0: the descriptor's own size); none
    // when no positive, finite size results.
    static std::optional<NSFont> make(const NSFontDescriptor& descriptor, double size);
    // The preferred font of a text style. The options dictionary of the
    // platform call is always empty here, so there is none to pass.
    static NSFont preferredFont(const TextStyle& style);
    static NSFont systemFont(double size, Weight weight = Weight::regular());
    static NSFont monospacedSystemFont(double size, Weight weight);
    // The system font with digits of equal width.
    static NSFont monospacedDigitSystemFont(double size, Weight weight);

    const NSFontDescriptor& fontDescriptor() const { return *descriptor_; }
    double pointSize() const;
    // The font family Pango is asked for.
    std::string familyName() const;
    // Whether digits are drawn with equal widths (the renderer applies the
    // "tnum" OpenType feature; Pango descriptions cannot carry it).
    bool hasMonospacedDigits() const;

    // The Pango description ("Sans Bold 13"): family, weight (the nearest
    // of the nine named weights), style, stretch and size in points.
    std::string pangoDescription() const;
    // A new description the caller frees with pango_font_description_free.
    PangoFontDescription* newPangoFontDescription() const;

private:
    explicit NSFont(std::shared_ptr<const NSFontDescriptor> d) : descriptor_(std::move(d)) {}
    std::shared_ptr<const NSFontDescriptor> descriptor_;
};

class NSFontDescriptor {
public:
    using SymbolicTraits = std::uint32_t;
    static constexpr SymbolicTraits traitItalic = 1u << 0;
    static constexpr SymbolicTraits traitBold = 1u << 1;
    static constexpr SymbolicTraits traitExpanded = 1u << 5;
    static constexpr SymbolicTraits traitCondensed = 1u << 6;
    static constexpr SymbolicTraits traitMonoSpace = 1u << 10;
    static constexpr SymbolicTraits traitVertical = 1u << 11;
    static constexpr SymbolicTraits traitUIOptimized = 1u << 12;
    static constexpr SymbolicTraits traitTightLeading = 1u << 15;
    static constexpr SymbolicTraits traitLooseLeading = 1u << 16;

    struct SystemDesign {
        std::string rawValue;

        static SystemDesign standard() { return {"NSCTFontUIFontDesignDefault"}; }
        static SystemDesign serif() { return {"NSCTFontUIFontDesignSerif"}; }
        static SystemDesign rounded() { return {"NSCTFontUIFontDesignRounded"}; }
        static SystemDesign monospaced() { return {"NSCTFontUIFontDesignMonospaced"}; }

        friend bool operator==(const SystemDesign&, const SystemDesign&) = default;
    };

    // The traits attribute: a dictionary of which this model keeps the
    // weight entry.
    struct Traits {
        std::optional<double> weight;
        friend bool operator==(const Traits&, const Traits&) = default;
    };

    NSFontDescriptor() = default;

    // The descriptor of a text style's preferred font (no options).
    static NSFontDescriptor preferredFontDescriptor(const NSFont::TextStyle& style);

    const std::optional<std::string>& family() const { return family_; }
    double pointSize() const { return pointSize_; }
    const std::optional<Traits>& traits() const { return traits_; }
    SymbolicTraits symbolicTraits() const { return symbolicTraits_; }
    const std::optional<SystemDesign>& design() const { return design_; }
    const std::optional<NSFont::TextStyle>& textStyle() const { return textStyle_; }
    bool monospacedDigits() const { return monospacedDigits_; }

    NSFontDescriptor withFamily(std::string family) const;
    NSFontDescriptor withSize(double pointSize) const;
    // The descriptor with the traits attribute replaced by traits.
    NSFontDescriptor addingTraits(Traits traits) const;
    // The descriptor in a system design; none when this platform has no
    // face for it (rounded, unknown designs).
    std::optional<NSFontDescriptor> withDesign(const SystemDesign& design) const;
    // The descriptor with exactly these symbolic traits.
    NSFontDescriptor withSymbolicTraits(SymbolicTraits traits) const;
    NSFontDescriptor withMonospacedDigits(bool on) const;

    friend bool operator==(const NSFontDescriptor&, const NSFontDescriptor&) = default;

private:
    std::optional<std::string> family_;
    double pointSize_ = 0;
    std::optional<Traits> traits_;
    SymbolicTraits symbolicTraits_ = 0;
    std::optional<SystemDesign> design_;
    std::optional<NSFont::TextStyle> textStyle_;
    bool monospacedDigits_ = false;
};

inline double NSFont::pointSize() const { return descriptor_->pointSize(); }
inline bool NSFont::hasMonospacedDigits() const { return descriptor_->monospacedDigits(); }

}  // namespace nvk
