#pragma once
// Internal: characters as the platform counts them (extended grapheme
// clusters, UAX #29) over UTF-8 text, and the comparison keys that make
// character comparison canonical-equivalence and case insensitive. Offsets
// are byte offsets into the UTF-8 text. Ill-formed UTF-8 is read as U+FFFD.
//
// ASCII text without CR takes a fast path (one byte, one character); the
// rest goes through an ICU character break iterator kept per thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::detail {

bool isAscii(std::string_view text) noexcept;

// Boundaries of the first maxCount characters: 0, then the end of each
// character in order (at most maxCount + 1 entries; fewer when the text
// ends first).
std::vector<std::size_t> graphemeBoundaries(std::string_view text, std::size_t maxCount = std::string_view::npos);

// Boundaries of the last maxCount characters, from the end: text.size(),
// then the start of each character going backwards.
std::vector<std::size_t> graphemeBoundariesFromEnd(std::string_view text, std::size_t maxCount);

bool isGraphemeBoundary(std::string_view text, std::size_t offset);

// NFC of the text, for canonical-equivalence equality.
std::u16string canonicalKey(std::string_view text);
// NFD of the full case folding of the text, for case-insensitive,
// canonical-equivalence comparison.
std::u16string foldedKey(std::string_view text);

// Unicode White_Space: Zs, tab and the line separators.
bool isWhiteSpaceScalar(char32_t c) noexcept;
// Zs and tab (white space that is not a line break).
bool isSpaceScalar(char32_t c) noexcept;

// The text with leading and trailing scalars that match `matches` removed.
template <class Pred>
std::string_view trimScalars(std::string_view text, Pred matches);

// Decodes one scalar starting at / ending before an offset (U+FFFD on
// ill-formed input) and returns its length in bytes.
char32_t decodeForward(std::string_view text, std::size_t offset, std::size_t& length) noexcept;
char32_t decodeBackward(std::string_view text, std::size_t end, std::size_t& length) noexcept;

template <class Pred>
std::string_view trimScalars(std::string_view text, Pred matches) {
    std::size_t begin = 0, end = text.size(), length = 0;
    while (begin < end && matches(decodeForward(text, begin, length))) begin += length;
    while (end > begin && matches(decodeBackward(text.substr(0, end), end, length))) end -= length;
    return text.substr(begin, end - begin);
}

}  // namespace nvk::detail
