#pragma once
// The coders' standard base64 (RFC 4648 alphabet, "=" padding), for types
// that carry base64 inside their own text forms. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// Padded, without line breaks.
std::string base64EncodedString(std::span<const std::uint8_t> bytes);
// Exact base64 only: any character outside the alphabet (white space
// included) or misplaced padding gives nothing.
std::optional<std::vector<std::uint8_t>> strictBase64Decoded(std::string_view text);

}  // namespace nvk
