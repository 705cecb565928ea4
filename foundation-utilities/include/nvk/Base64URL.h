#pragma once
// Base64url text for bytes (RFC 4648, section 5): the standard alphabet
// with "-" and "_" for "+" and "/", written without padding. Decoding
// accepts both alphabets' last two characters and text with or without
// padding; anything else (whitespace included) gives no result. Pure; any
// thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

std::string base64URLEncodedString(std::span<const std::uint8_t> bytes);
std::string base64URLEncodedString(std::string_view bytes);

std::optional<std::vector<std::uint8_t>> dataFromBase64URLEncoded(std::string_view text);

}  // namespace nvk
