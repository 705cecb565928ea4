#pragma once
// A rewriting of pasted HTML whose nesting libxml2 could not take in
// linear time: every tag is written again in one canonical form, so the
// parser sees exactly the tags counted here, and elements nested deeper
// than a bound are flattened into their ancestor. Used only for documents
// libxml2 refused at its own depth limit (or for a text node beyond its
// size limit); the rewritten form is parsed with those limits lifted, its
// depth held under the bound here.
//
// Counted conservatively: an element is closed here only by an end tag
// of its own name while it is the innermost open one (the parser may
// close more, never less), so the parser's open elements are always among
// those counted, and its search of them for each end tag stays within the
// bound. Flattened elements keep their text: a block one ends lines (as an
// "hr" element, which ends a line and nests nothing), "br" and "hr" stay,
// and the content of elements whose content is not read ("script",
// "head", ...) goes with them. Comments, processing instructions and
// declarations go; a "<" that opens no tag is written "&lt;".
//
// Linear in the size of the input. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace nvk::rich_text_documents {

std::string flattenedHTML(std::string_view html, std::size_t maxDepth);

}  // namespace nvk::rich_text_documents
