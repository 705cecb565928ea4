/*
 * Writes text, attributed text and typing attributes to a text view only when a comparison finds a
 * difference, and returns whether it wrote. Replacing the text also empties the undo stack.
 */
#include "nvk/TextValueAccessors.h"

#include <variant>

namespace nvk {

namespace {
const RichTextFont* fontEntry(const Attributes& attributes) {
    auto it = attributes.find(kFontAttributeName);
    // A font entry that holds some other type counts as no font.
    return it == attributes.end() ? nullptr : std::get_if<RichTextFont>(&it->second);
}

void clearUndo(NSTextView& view) {
    if (auto* undo = view.undoManager()) undo->removeAllActions();
}
}  // namespace

bool setTextIfChanged(NSTextView& view, std::string_view text) {
    if (view.string() == text) return false;
    view.setString(text);
    // Recorded undo steps refer to ranges of the replaced text and would no longer fit.
    clearUndo(view);
    return true;
}

bool setAttributedTextIfChanged(NSTextView& view, const NSAttributedString& text) {
    if (view.attributedText().utf16() == text.utf16()) return false;
    view.setAttributedText(text);
    clearUndo(view);
    return true;
}

bool setTypingAttributesIfChanged(NSTextView& view, const Attributes& attributes) {
    const RichTextFont* current = fontEntry(view.typingAttributes());
    const RichTextFont* next = fontEntry(attributes);
    // Only the font entry decides: equal fonts, or none on both sides, leave the view untouched
    // even if other attributes differ.
    if ((!current && !next) || (current && next && *current == *next)) return false;
    view.setTypingAttributes(attributes);
    view.setFont(next ? std::optional<NSFont>(appKitFont(*next, NSFont::systemFont(13))) : std::nullopt);
    // setFont writes its own font entry; the typing attributes stay the given ones.
    view.setTypingAttributes(attributes);
    return true;
}

}  // namespace nvk
