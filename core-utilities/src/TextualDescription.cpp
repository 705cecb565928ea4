/*
 * Renders doubles and strings as literal-like text: a finite double keeps a decimal point or
 * exponent, and a string is wrapped in escaped quotes.
 */
#include "nvk/TextualDescription.h"

#include <charconv>
#include <cmath>

namespace nvk::detail {

std::string describeDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars writes 3.0 as "3", so ".0" is added; "1e+30" already has an 'e'.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace nvk::detail
