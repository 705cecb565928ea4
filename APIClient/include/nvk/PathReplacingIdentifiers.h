#pragma once
// A URL's path as a template: every identifier-like part (numbers, UUIDs,
// hexadecimal runs of 8 or more) becomes a placeholder "{a}", "{b}", ...
// numbered across the whole path, so requests to one endpoint log and
// measure under one path. Pure; any thread.

#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// Always begins with "/"; query and fragment never appear.
std::string pathReplacingIdentifiers(const URL& url);
// The same for an already percent-decoded path.
std::string pathReplacingIdentifiers(std::string_view decodedPath);

// All number characters (any script, any numeric type), a UUID, or at
// least 8 hexadecimal digits. text is UTF-8 and not empty.
bool isIdentifier(std::string_view text);

// The value of a one-letter ASCII string; reports anything else on the
// "api" log. None for an empty string.
std::optional<std::uint32_t> letterASCIIValue(std::string_view letter);

}  // namespace nvk
