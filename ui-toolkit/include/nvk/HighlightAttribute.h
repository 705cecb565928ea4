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
#include "nvk/Codable.h"
#include "nvk/NSAttributedString.h"

namespace nvk {

inline constexpr std::string_view kHighlightIDAttributeName = "highlightID";

// The run's highlight identifier; none when absent or not a string.
std::optional<std::string> highlightID(const AttributeContainer& attributes);
void setHighlightID(AttributeContainer& attributes, std::string id);

// The AppKit form of the rich text with every attribute, highlight
// identifiers included.
NSAttributedString nsAttributedStringFromAttributedString(const AttributedString& text);

// Rich text coded with every attribute of the combined scope (Foundation,
// view layer, AppKit and highlight): an array of each run's text followed
// by an object of its attributes. Strings, integers, doubles and Booleans
// are coded as themselves, colours as {red, green, blue, alpha} and fonts
// as {family, size, traits}; attachments and presentation intents are not
// coded. A value of another shape fails with the coding layer's errors.
struct CodableAttributedString {
    AttributedString value;
    static CodableAttributedString decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const CodableAttributedString&, const CodableAttributedString&) = default;
};

}  // namespace nvk
