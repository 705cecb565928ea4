#pragma once
// Search and styling on the value-type rich text: all occurrences of a
// text, the spans between two markers, attributes for every occurrence,
// and marked spans turned into styled text with the markers removed.
// Nothing here fails: no match gives an empty list or an unchanged copy.
// Pure; any thread.

#include "nvk/AttributedString.h"
#include "nvk/StringSearch.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

using AttributeContainerBuilder = std::function<void(AttributeContainer&)>;

bool isEmpty(const AttributedString& text);

// All non-overlapping occurrences, in order: each search continues after
// the end of the previous match. An empty target has none. Matches that do
// not fall on character boundaries (possible only with `literal`) are
// passed over.
std::vector<AttributedString::Range> rangesOf(const AttributedString& text, std::string_view target,
                                              StringCompareOptions options = StringCompareOptions::none,
                                              const std::optional<std::string>& localeID = std::nullopt);

// Every case-insensitive occurrence gets the built attributes: merged over
// its own (the new value wins where both have one) or replacing them.
void applyAttributesToOccurrences(AttributedString& text, std::string_view target, bool merge,
                                  const AttributeContainerBuilder& build);

// The rich-text range of a plain-text range of text.string(); none when a
// bound is not a character boundary.
std::optional<AttributedString::Range> rangeFrom(const AttributedString& text, TextRange plainRange);

// The spans from a start marker to the first end marker after it, in
// order; see delimitedRanges. Spans that do not fall on character
// boundaries are dropped.
std::vector<AttributedString::Range> rangesBetween(const AttributedString& text, std::string_view startMarker,
                                                   std::string_view endMarker, bool includingDelimiters,
                                                   bool allowingUnterminated);

// A copy in which every terminated marked span is replaced by its inner
// text carrying exactly the built attributes (its own are dropped).
AttributedString applyingAttributesBetween(const AttributedString& text, std::string_view startMarker,
                                           std::string_view endMarker, const AttributeContainerBuilder& build);

}  // namespace nvk
