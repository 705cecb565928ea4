#pragma once
// Private helpers of the JSON value code: reading JSON text, and on ICU
// canonical equivalence, user-perceived characters and scalar properties.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::json_text {

// JSON text through the coding layer's one reader (JSONDecoder::parse), its
// refusals as JSONDataCorruptedError "The given data was not valid JSON."
// followed by the reason.
nlohmann::json parse(std::string_view text, std::size_t maxNestingDepth);

bool isASCII(std::string_view text);

// NFC; ASCII text is returned as it is.
std::string canonicalForm(std::string_view text);

// Byte offsets of the extended grapheme cluster boundaries of text, from 0
// to text.size() inclusive. Linear; malformed bytes count as U+FFFD.
std::vector<std::size_t> characterBoundaries(std::string_view text);

// The byte length of the first `count` user-perceived characters (the
// whole text when it has fewer).
std::size_t prefixLength(std::string_view text, std::size_t count);

// Text that may have been cut anywhere, as well-formed UTF-8: a character
// whose first bytes end the text is left out (its other bytes have not
// arrived yet), and every other malformed sequence becomes U+FFFD. Returns
// the text itself when it is well formed, else a view of storage.
std::string_view wellFormedUTF8(std::string_view text, std::string& storage);

// Properties of the first scalar of a character, as the platform's
// Character properties read them.
char32_t firstScalar(std::string_view character);
bool isWhiteSpace(char32_t scalar);
bool isNumeric(char32_t scalar);
bool isAlphabetic(char32_t scalar);

// Every scalar of the text has White_Space (the whitespace and newline set).
bool isWhiteSpaceScalarAt(std::string_view text, std::size_t at, std::size_t& length);

}  // namespace nvk::json_text
