#pragma once
// Private UTF-8 helpers of the text search code, on ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace nvk::unicode {

// The scalar starting at byte offset at and its length in bytes. Malformed
// bytes decode as U+FFFD of length 1.
std::pair<char32_t, std::size_t> decodeScalar(std::string_view text, std::size_t at);

// The White_Space property.
bool isWhiteSpace(char32_t scalar);

// Full case folding, canonical decomposition, nonspacing marks removed,
// recomposed (NFC). ASCII input is lower-cased without ICU.
std::string foldCaseAndDiacritics(std::string_view text);

}  // namespace nvk::unicode
