#pragma once
// The highlight identifier: a string attribute named "highlightID" that
// marks runs of rich text belonging to a highlight. Markdown writes it with
// the extended-attribute form, ^[text](highlightID: "intro"), read by
// attributedStringFromMarkdown with extended attributes allowed (and by
// markdownAttributedString).

#include <optional>
#include <string>
#include <string_view>

#include "nvk/AttributedString.h"
#include "nvk/NSAttributedString.h"

namespace nvk {

inline constexpr std::string_view kHighlightIDAttributeName = "highlightID";

// The run's highlight identifier; none when absent or not a string.
std::optional<std::string> highlightID(const AttributeContainer& attributes);
void setHighlightID(AttributeContainer& attributes, std::string id);

// The AppKit form of the rich text with every attribute, highlight
// identifiers included.
NSAttributedString nsAttributedStringFromAttributedString(const AttributedString& text);

}  // namespace nvk
