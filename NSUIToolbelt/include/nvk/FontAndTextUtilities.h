#pragma once
// Derived fonts (added symbolic traits, the monospace trait, another
// weight), one font for a whole attributed string, and replacing a text
// view's text while keeping its selection sensible. The font operations
// return the font unchanged when no derived font can be made. Main thread
// for the text view.

#include "nvk/NSFont.h"
#include "nvk/NSTextView.h"
#include "nvk/PlatformFonts.h"  // addingMonospaceTrait

#include <optional>

namespace nvk {

// The font with traits added to its own, at size (its own when none).
// Empty traits give the font itself, even with a size.
NSFont addingSymbolicTraits(const NSFont& font, NSFontDescriptor::SymbolicTraits traits,
                            std::optional<double> size = std::nullopt);
// The same family and size at another weight, the face chosen by family
// and traits rather than by name.
NSFont withWeight(const NSFont& font, NSFont::Weight weight);

// Every run, fonted or not, carries font; other attributes stay.
NSAttributedString settingFont(const NSAttributedString& text, const NSFont& font);

// Replaces the text (through the view's attributedText accessors) and
// keeps the selection where it still fits: clipped to the new text, or a
// caret at the new end when there was none or it was a caret at the old
// end. True when the selection had to be set.
bool setAttributedTextPreservingSelection(NSTextView& view, const NSAttributedString& text);

}  // namespace nvk
