#pragma once
// Pasted HTML rewritten so that libxml2 reads every start tag in time
// linear in its length: its start-tag parser checks each new attribute
// against all earlier ones of the tag, so one tag of 32,000 attributes
// costs half a billion comparisons. A start tag with more than
// maxAttributes attributes keeps only the first attribute of each name in
// `kept` (the parser too keeps the first of a repeated name) and loses
// the others; a reader that reads only the `kept` names reads the same
// document. All else, and every tag within the limit, is copied byte for
// byte.
//
// The input is walked as libxml2's HTML parser (2.9) walks it: comments,
// declarations, processing instructions, end tags and the raw text of
// "script" and "style" are passed over as it passes over them, and start
// tags are read attribute by attribute as it reads them (a name longer
// than 100 characters as several names, as it does). Nothing at or after
// a NUL byte in markup is changed (the parser reads no further there).
//
// Linear in the size of the input. Pure; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvk::rich_text_documents {

// None when no start tag is over the limit (nothing to change).
std::optional<std::string> withAttributesLimited(std::string_view html, std::size_t maxAttributes,
                                                 std::span<const std::string_view> kept);

}  // namespace nvk::rich_text_documents
