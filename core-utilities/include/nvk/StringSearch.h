#pragma once
// Search operations on UTF-8 text. A position is a byte offset between
// characters; a TextRange is half-open [lowerBound, upperBound). Nothing
// found is an empty list or nullopt, never an error. Pure; safe from any
// thread.
//
//   delimitedRanges      - the blocks between an opening and a closing
//                          delimiter ("<style" ... "</style>"), in order;
//   occurrenceRanges     - all non-overlapping occurrences of a text,
//                          optionally case- and diacritic-insensitive;
//   indexAtUnicodeScalarOffset / rangeOfUnicodeScalarOffsets
//                        - from Unicode-scalar offsets to positions, only
//                          on character (grapheme cluster) boundaries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct TextRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    std::size_t length() const noexcept { return upperBound - lowerBound; }
    std::string_view of(std::string_view text) const { return text.substr(lowerBound, length()); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The blocks that start with opening and end with the first closing after
// it; the next search starts after that closing delimiter.
//   includingDelimiters  - ranges run from the start of opening to the end
//                          of closing, otherwise between the two;
//   requiringFullLines   - keeps only blocks whose opening starts a line and
//                          whose closing ends one (followed by a line
//                          terminator or the end of the text);
//   allowingUnterminated - an opening without a closing yields a last range
//                          to the end of the text; otherwise the search
//                          just ends there.
std::vector<TextRange> delimitedRanges(std::string_view text, std::string_view opening,
                                       std::string_view closing, bool includingDelimiters,
                                       bool requiringFullLines, bool allowingUnterminated);

enum class StringCompareOptions : unsigned {
    none = 0,
    caseInsensitive = 1,
    literal = 2,
    diacriticInsensitive = 128,
};
constexpr StringCompareOptions operator|(StringCompareOptions a, StringCompareOptions b) {
    return static_cast<StringCompareOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(StringCompareOptions set, StringCompareOptions option) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

// All non-overlapping occurrences of target within searchRange (the whole
// text when absent), in order. An empty target has none. A searchRange past
// the end of the text is clipped.
//
// Without `literal` the texts are compared with ICU's collation-based
// string search for localeID (root rules when absent): canonically
// equivalent spellings are equal ("é" finds "e" + U+0301), and a match
// starts and ends on character boundaries, so "e" is not found inside
// "e" + U+0301. `caseInsensitive` ignores case (and other tertiary
// differences such as width), `diacriticInsensitive` ignores accents.
//
// With `literal` the texts are compared scalar by scalar, byte for byte
// unless the insensitive options fold both sides (case folding with Turkic
// rules for Turkish or Azerbaijani, nonspacing marks removed); a match
// covers whole scalars (plus the marks folded away after it) and may lie
// inside a character.
std::vector<TextRange> occurrenceRanges(std::string_view text, std::string_view target,
                                        StringCompareOptions options = StringCompareOptions::none,
                                        std::optional<TextRange> searchRange = std::nullopt,
                                        const std::optional<std::string>& localeID = std::nullopt);

// The position offset scalars after the start; nullopt when the text has
// fewer scalars, when the position falls inside a character made of several
// scalars, or when offset is negative.
std::optional<std::size_t> indexAtUnicodeScalarOffset(std::string_view text, std::int64_t offset);

// The positions of the two offsets (pass the bounds of a closed offset range
// the same way); nullopt when either is not a position or upper lies before
// lower.
std::optional<TextRange> rangeOfUnicodeScalarOffsets(std::string_view text, std::int64_t lower,
                                                     std::int64_t upper);

}  // namespace nvk
