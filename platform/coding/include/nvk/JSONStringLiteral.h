#pragma once
// JSON text of one string: quotes, the two-character escapes, \u00XX for
// the other control characters, and "/" as "\/" when asked (the platform
// coder's default). Everything else, non-ASCII included, is copied as is.

#include <string>
#include <string_view>

namespace nvk {

void appendJSONStringLiteral(std::string& out, std::string_view text, bool escapeSlashes);

}  // namespace nvk
