#pragma once
// The text of text views and text fields under the names shared code uses
// on both platforms (text, attributedText; the text view's own are members
// of NSTextView, so subclasses can override them), and the set-if-changed
// operations that declarative bridges call on every update without
// disturbing the caret, the undo stack or the typing font when nothing
// changed. Main thread only.

#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// False, and nothing changes, when the text is the same; otherwise sets it
// and empties the undo stack.
bool setTextIfChanged(NSTextView& view, std::string_view text);
// Compares the characters only: the same characters with other attributes
// are no change. Otherwise sets the text through setAttributedText (a
// subclass's override runs) and empties the undo stack.
bool setAttributedTextIfChanged(NSTextView& view, const NSAttributedString& text);
// Only the font entry decides: false when both fonts are absent or equal;
// otherwise the typing attributes become `attributes` and the view's font
// their font (none without one).
bool setTypingAttributesIfChanged(NSTextView& view, const Attributes& attributes);

// Text fields: reading gives the value; writing none sets an empty value.
inline std::string text(const NSTextField& field) { return field.stringValue(); }
inline void setText(NSTextField& field, const std::optional<std::string>& text) {
    field.setStringValue(text.value_or(""));
}
inline NSAttributedString attributedText(const NSTextField& field) { return field.attributedStringValue(); }
inline void setAttributedText(NSTextField& field, const std::optional<NSAttributedString>& text) {
    field.setAttributedStringValue(text.value_or(NSAttributedString()));
}

}  // namespace nvk
