/*
 * Derives fonts and rewrites attributed text without changing its characters. The two font
 * functions build a new descriptor from the old one and return the font passed in when no font can
 * be made from it. The text functions put one font over a whole string, or replace a view's text
 * and then bring its selection back.
 */
#include "nvk/FontAndTextUtilities.h"

#include <algorithm>

namespace nvk {

NSFont addingSymbolicTraits(const NSFont& font, NSFontDescriptor::SymbolicTraits traits, std::optional<double> size) {
    if (traits == 0) return font;
    const NSFontDescriptor& descriptor = font.fontDescriptor();
    const NSFontDescriptor derived = descriptor.withSymbolicTraits(descriptor.symbolicTraits() | traits);
    return NSFont::make(derived, size.value_or(font.pointSize())).value_or(font);
}

NSFont withWeight(const NSFont& font, NSFont::Weight weight) {
    NSFontDescriptor::Traits traits = font.fontDescriptor().traits().value_or(NSFontDescriptor::Traits{});
    traits.weight = weight.rawValue;
    const NSFontDescriptor derived = font.fontDescriptor().addingTraits(traits).withFamily(font.familyName());
    return NSFont::make(derived, font.pointSize()).value_or(font);
}

NSAttributedString settingFont(const NSAttributedString& text, const NSFont& font) {
    NSMutableAttributedString copy(text);
    const RichTextFont rich = richTextFont(font);
    // The walk goes over text while copy is written, so the new attributes cannot disturb the
    // ranges. The old value is ignored, so each range visited gets the same font.
    text.enumerateAttribute(kFontAttributeName, {0, text.length()}, NSAttributedString::EnumerationOptions::none,
                            [&](const AttributeValue*, NSRange range, bool&) {
                                copy.addAttribute(kFontAttributeName, rich, range);
                            });
    return copy;
}

bool setAttributedTextPreservingSelection(NSTextView& view, const NSAttributedString& text) {
    const NSRange old = view.selectedRange();
    const std::size_t oldLength = view.attributedText().length();
    view.setAttributedText(text);
    const std::size_t newLength = view.attributedText().length();
    NSRange next{newLength, 0};
    // A selection {8, 4} in a new text of length 9 becomes {8, 1}, while a caret at 10 of 10 moves
    // to the new end.
    const bool caretAtEnd = old.length == 0 && old.location == oldLength;
    if (old.location != NSNotFound && !caretAtEnd) {
        const std::size_t location = std::min(old.location, newLength);
        next = {location, std::min(old.length, newLength - location)};
    }
    if (view.selectedRange() == next) return false;
    view.setSelectedRange(next);
    return true;
}

}  // namespace nvk
