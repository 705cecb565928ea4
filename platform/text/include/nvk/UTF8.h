#pragma once

#include <string_view>

namespace nvk {

// Whether bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF. NUL is a
// character like any other here; callers that refuse it check it apart.
bool isWellFormedUTF8(std::string_view bytes) noexcept;

}  // namespace nvk
