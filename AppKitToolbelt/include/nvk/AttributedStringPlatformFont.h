#pragma once
// The AppKit font of a whole attributed string (the original's
// platformFont): the rich-text font attribute ("NSFont") seen as an NSFont.
//
// - platformFont(text): the font every run carries, as an NSFont; none when
//   the text is empty, when a run has no font or when the runs differ.
// - setPlatformFont(text, font): sets the font on the whole text, or with
//   none removes the attribute from every run; other attributes stay.
//
// The rich-text font keeps family, size, symbolic traits and weight; what
// it leaves open is taken from the system font of 13 points, as the text
// views do. Value operations, any thread.

#include "nvk/AttributedString.h"
#include "nvk/NSFont.h"

#include <optional>

namespace nvk {

std::optional<NSFont> platformFont(const AttributedString& text);
void setPlatformFont(AttributedString& text, const std::optional<NSFont>& font);

}  // namespace nvk
