/*
 * Translates text styles, weights and designs between the declarative fonts and AppKit's, and
 * builds preferred fonts from them. The style and weight tables are each searched in both
 * directions, with body and regular as the answers when no row matches. The full preferredFont
 * starts from the style's descriptor, lays weight, design and traits over it in turn, and then
 * asks a font maker for the result. The remaining functions read or add the monospace trait and
 * the weight.
 */
#include "nvk/PlatformFonts.h"

#include <array>
#include <utility>

namespace nvk {
namespace {

using Style = Font::TextStyle;

// Row order decides both directions.
const std::array<std::pair<Style, NSFont::TextStyle (*)()>, 11> kStyles{{
    {Style::largeTitle, &NSFont::TextStyle::largeTitle},
    {Style::title, &NSFont::TextStyle::title1},
    {Style::title2, &NSFont::TextStyle::title2},
    {Style::title3, &NSFont::TextStyle::title3},
    {Style::headline, &NSFont::TextStyle::headline},
    {Style::subheadline, &NSFont::TextStyle::subheadline},
    {Style::body, &NSFont::TextStyle::body},
    {Style::callout, &NSFont::TextStyle::callout},
    {Style::footnote, &NSFont::TextStyle::footnote},
    {Style::caption, &NSFont::TextStyle::caption1},
    {Style::caption2, &NSFont::TextStyle::caption2},
}};

// One table for both directions, so a new weight needs a single row; the values must stay distinct
// in each column, since the first match is taken.
constexpr std::array<std::pair<Font::Weight, NSFont::Weight>, 9> kWeights{{
    {Font::Weight::ultraLight(), NSFont::Weight::ultraLight()},
    {Font::Weight::thin(), NSFont::Weight::thin()},
    {Font::Weight::light(), NSFont::Weight::light()},
    {Font::Weight::regular(), NSFont::Weight::regular()},
    {Font::Weight::medium(), NSFont::Weight::medium()},
    {Font::Weight::semibold(), NSFont::Weight::semibold()},
    {Font::Weight::bold(), NSFont::Weight::bold()},
    {Font::Weight::heavy(), NSFont::Weight::heavy()},
    {Font::Weight::black(), NSFont::Weight::black()},
}};

}  // namespace

NSFont::TextStyle textStyleFromFontTextStyle(Font::TextStyle style) {
    for (const auto& [declarative, appKit] : kStyles) {
        // The second column holds functions, so the AppKit style is made at lookup and not while
        // the table is being initialised.
        if (declarative == style) return appKit();
    }
    return NSFont::TextStyle::body();
}

Font::TextStyle fontTextStyleFromTextStyle(const NSFont::TextStyle& style) {
    for (const auto& [declarative, appKit] : kStyles) {
        // Styles are compared by raw value; one that is in no row becomes body.
        if (appKit().rawValue == style.rawValue) return declarative;
    }
    return Style::body;
}

NSFont::Weight weightFromFontWeight(Font::Weight weight) {
    for (const auto& [declarative, appKit] : kWeights) {
        if (declarative == weight) return appKit;
    }
    return NSFont::Weight::regular();
}

Font::Weight fontWeightFromWeight(NSFont::Weight weight) {
    for (const auto& [declarative, appKit] : kWeights) {
        // A weight equal to none of the rows is not moved to its nearest neighbour but becomes
        // regular.
        if (appKit == weight) return declarative;
    }
    return Font::Weight::regular();
}

NSFontDescriptor::SystemDesign systemDesignFromFontDesign(Font::Design design) {
    switch (design) {
        case Font::Design::standard: return NSFontDescriptor::SystemDesign::standard();
        case Font::Design::serif: return NSFontDescriptor::SystemDesign::serif();
        case Font::Design::rounded: return NSFontDescriptor::SystemDesign::rounded();
        case Font::Design::monospaced: return NSFontDescriptor::SystemDesign::monospaced();
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return NSFontDescriptor::SystemDesign::standard();
}

// The appearance is accepted but has no influence on the font.
NSFont preferredFont(const NSFont::TextStyle& style, const NSAppearance*) { return NSFont::preferredFont(style); }

NSFontDescriptor preferredFontDescriptor(const NSFont::TextStyle& style, const NSAppearance*) {
    return NSFontDescriptor::preferredFontDescriptor(style);
}

NSFont detail::preferredFont(const NSFont::TextStyle& style, std::optional<NSFont::Weight> weight,
                             std::optional<NSFontDescriptor::SystemDesign> design,
                             NSFontDescriptor::SymbolicTraits traits, const FontMaker& makeFont) {
    NSFontDescriptor descriptor = NSFontDescriptor::preferredFontDescriptor(style);
    // Each step builds on the descriptor left by the one before. Without a weight argument the
    // style's own weight stays.
    if (weight) descriptor = descriptor.addingTraits({weight->rawValue});
    // The standard design asks for no change, and a design the descriptor cannot supply leaves it
    // as it was.
    if (design && design->rawValue != NSFontDescriptor::SystemDesign::standard().rawValue) {
        if (auto withDesign = descriptor.withDesign(*design)) descriptor = std::move(*withDesign);
    }
    // Zero means that no traits were asked for, so it cannot be used to clear those of the style.
    if (traits != 0) descriptor = descriptor.withSymbolicTraits(traits);
    // Size 0 tells AppKit to take the size stored in the descriptor, which is the style's. If no
    // font comes back, the plain style font is returned without the weight, design and traits.
    if (auto font = makeFont(descriptor, 0)) return *font;
    return NSFont::preferredFont(style);
}

NSFont preferredFont(const NSFont::TextStyle& style, std::optional<NSFont::Weight> weight,
                     std::optional<NSFontDescriptor::SystemDesign> design, NSFontDescriptor::SymbolicTraits traits,
                     const NSAppearance*) {
    // The maker is a parameter of the detail function so that the fallback path can be reached
    // with another one; this overload passes the real one.
    return detail::preferredFont(style, weight, std::move(design), traits, &NSFont::make);
}

NSFont preferredMonospacedFont(const NSFont::TextStyle& style, NSFont::Weight weight) {
    // Only the point size comes from the style; the weight is the caller's.
    return NSFont::monospacedSystemFont(NSFont::preferredFont(style).pointSize(), weight);
}

NSFont addingMonospaceTrait(const NSFont& font) {
    const auto& d = font.fontDescriptor();
    // The present traits are merged in, so an italic font asks for italic and monospace together.
    // If no such font can be made, the original is returned.
    auto made = NSFont::make(d.withSymbolicTraits(d.symbolicTraits() | NSFontDescriptor::traitMonoSpace), font.pointSize());
    return made ? *made : font;
}

NSFont::Weight fontWeight(const NSFont& font) {
    const auto& traits = font.fontDescriptor().traits();
    // A descriptor that states no weight counts as regular.
    if (!traits || !traits->weight) return NSFont::Weight::regular();
    return {*traits->weight};
}

bool isMonospaced(const NSFontDescriptor& descriptor) {
    return (descriptor.symbolicTraits() & NSFontDescriptor::traitMonoSpace) != 0;
}

NSFontDescriptor withMonospaceTrait(const NSFontDescriptor& descriptor) {
    return descriptor.withSymbolicTraits(NSFontDescriptor::traitMonoSpace);
}

}  // namespace nvk
