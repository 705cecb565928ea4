/*
 * Turns a Font's base and its optional modifiers into a concrete NSFont. The base gives a
 * descriptor, and weight, design, monospacing and digit width are then applied in turn, each to
 * the result of the step before.
 */
#include "nvk/Font.h"

namespace nvk {
namespace {

// Two names differ between the enums: title becomes title1 and caption becomes caption1.
NSFont::TextStyle appKitStyle(Font::TextStyle style) {
    switch (style) {
        case Font::TextStyle::largeTitle: return NSFont::TextStyle::largeTitle();
        case Font::TextStyle::title: return NSFont::TextStyle::title1();
        case Font::TextStyle::title2: return NSFont::TextStyle::title2();
        case Font::TextStyle::title3: return NSFont::TextStyle::title3();
        case Font::TextStyle::headline: return NSFont::TextStyle::headline();
        case Font::TextStyle::subheadline: return NSFont::TextStyle::subheadline();
        case Font::TextStyle::body: return NSFont::TextStyle::body();
        case Font::TextStyle::callout: return NSFont::TextStyle::callout();
        case Font::TextStyle::footnote: return NSFont::TextStyle::footnote();
        case Font::TextStyle::caption: return NSFont::TextStyle::caption1();
        case Font::TextStyle::caption2: return NSFont::TextStyle::caption2();
    }
    return NSFont::TextStyle::body();
}

NSFontDescriptor::SystemDesign appKitDesign(Font::Design design) {
    switch (design) {
        case Font::Design::serif: return NSFontDescriptor::SystemDesign::serif();
        case Font::Design::rounded: return NSFontDescriptor::SystemDesign::rounded();
        case Font::Design::monospaced: return NSFontDescriptor::SystemDesign::monospaced();
        // Leaves the switch to share the return below with values outside the enum.
        case Font::Design::standard: break;
    }
    return NSFontDescriptor::SystemDesign::standard();
}

}  // namespace

NSFont Font::resolvedFont() const {
    NSFontDescriptor d;
    if (auto* style = std::get_if<TextStyle>(&base)) {
        d = NSFontDescriptor::preferredFontDescriptor(appKitStyle(*style));
    } else {
        d = d.withSize(std::get<double>(base)).addingTraits({0.0});
    }
    if (weight) d = d.addingTraits({weight->value});
    // When the design cannot be had, the descriptor stays as it was.
    if (design) d = d.withDesign(appKitDesign(*design)).value_or(d);
    // Adds the bit to the traits already present, which a plain assignment would drop.
    if (monospaced) d = d.withSymbolicTraits(d.symbolicTraits() | NSFontDescriptor::traitMonoSpace);
    d = d.withMonospacedDigits(monospacedDigit);
    if (auto font = NSFont::make(d, 0)) return *font;
    // No font matched the descriptor, so the body style stands in and the caller still gets a
    // font.
    return NSFont::preferredFont(NSFont::TextStyle::body());
}

}  // namespace nvk
