#pragma once
// The characters and attributes a text view edits: the rich-text model's
// mutable string (UTF-16 locations and lengths) under the text system's
// name. Main thread only.

#include "nvk/NSAttributedString.h"

#include <cstddef>
#include <cstdint>

namespace nvk {

// "No location": an absent selection, or a replacement range that asks for
// the marked text (else the selection) instead.
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(INTPTR_MAX);

class NSTextStorage : public NSMutableAttributedString {
public:
    NSTextStorage() = default;
    explicit NSTextStorage(const NSAttributedString& text) : NSMutableAttributedString(text) {}

    // Replaces every character and attribute.
    void setAttributedString(const NSAttributedString& text) { static_cast<NSAttributedString&>(*this) = text; }
};

}  // namespace nvk
