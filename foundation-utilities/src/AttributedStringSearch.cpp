/*
 * Finds text in an attributed string and hands back attributed ranges, or restyles what it found.
 * Each search runs on the plain string, and rangeFrom then turns each plain range into attributed
 * indices, so both finders share one conversion. The styling functions build one attribute
 * container up front and apply it to the ranges the finders return.
 */
#include "nvk/AttributedStringSearch.h"

namespace nvk {

bool isEmpty(const AttributedString& text) { return text.startIndex() == text.endIndex(); }

std::vector<AttributedString::Range> rangesOf(const AttributedString& text, std::string_view target,
                                              StringCompareOptions options,
                                              const std::optional<std::string>& localeID) {
    std::vector<AttributedString::Range> result;
    if (isEmpty(text)) return result;
    for (const TextRange& found : occurrenceRanges(text.string(), target, options, std::nullopt, localeID)) {
        // A match whose ends don't map to attributed indices is dropped, so the result can be
        // shorter than the list of plain matches.
        if (auto range = rangeFrom(text, found)) result.push_back(*range);
    }
    return result;
}

void applyAttributesToOccurrences(AttributedString& text, std::string_view target, bool merge,
                                  const AttributeContainerBuilder& build) {
    AttributeContainer container;
    build(container);
    // The ranges are collected before the first change. Only attributes change in the loop, so the
    // later ranges still cover the same characters.
    for (const auto& range : rangesOf(text, target, StringCompareOptions::caseInsensitive)) {
        if (merge) {
            // With keepNew the container wins where both set an attribute, and other attributes
            // stay. The other branch replaces whatever the range had.
            text.mergeAttributes(container, AttributeContainer::MergePolicy::keepNew, range);
        } else {
            text.setAttributes(container, range);
        }
    }
}

std::optional<AttributedString::Range> rangeFrom(const AttributedString& text, TextRange plainRange) {
    const auto lower = text.index(plainRange.lowerBound);
    const auto upper = text.index(plainRange.upperBound);
    if (!lower || !upper || *upper < *lower) return std::nullopt;
    return AttributedString::Range{*lower, *upper};
}

std::vector<AttributedString::Range> rangesBetween(const AttributedString& text, std::string_view startMarker,
                                                   std::string_view endMarker, bool includingDelimiters,
                                                   bool allowingUnterminated) {
    std::vector<AttributedString::Range> result;
    for (const TextRange& span : delimitedRanges(text.string(), startMarker, endMarker, includingDelimiters,
                                                 false, allowingUnterminated)) {
        if (auto range = rangeFrom(text, span)) result.push_back(*range);
    }
    return result;
}

AttributedString applyingAttributesBetween(const AttributedString& text, std::string_view startMarker,
                                           std::string_view endMarker, const AttributeContainerBuilder& build) {
    AttributedString result = text;
    AttributeContainer container;
    build(container);
    // The spans include both markers, because the markers are cut out together with the restyling.
    const auto spans = rangesBetween(text, startMarker, endMarker, true, false);
    if (spans.empty()) return result;
    // Marker lengths are counted in characters, not bytes, to match the steps that index() takes
    // from a span's ends.
    const auto startCount = static_cast<std::ptrdiff_t>(AttributedString(startMarker).characterCount());
    const auto endCount = static_cast<std::ptrdiff_t>(AttributedString(endMarker).characterCount());
    // Back to front, because each replacement shortens the result and would shift the spans behind
    // it. The indices come from the unchanged text and stay right for the part not yet reached.
    // With "**" as both markers, "**ab** c" has the span 0 to 6 and the inner range 2 to 4, and
    // becomes "ab c".
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        const auto innerLower = text.index(span->lowerBound, startCount);
        const auto innerUpper = text.index(span->upperBound, -endCount);
        // Markers that cluster with the text beside them can leave no inner
        // range; such a span stays as it is.
        if (!innerLower || !innerUpper || *innerUpper < *innerLower) continue;
        const AttributedString inner = text.slice({*innerLower, *innerUpper}).settingAttributes(container);
        result.replaceSubrange(*span, inner);
    }
    return result;
}

}  // namespace nvk
