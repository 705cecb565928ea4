#pragma once
// Values that can describe themselves without revealing themselves, found
// by ADL as `redactedDescription(value)`. Text conforms: fewer than 16
// characters (grapheme clusters) give that many asterisks, longer text
// gives "<redacted string of length N>".

#include <concepts>
#include <string>
#include <string_view>

namespace nvk {

std::string redactedDescription(std::string_view text);
std::string redactedDescription(const std::string& text);

// The debug form of text: between double quotes, with quotes, backslashes
// and control characters escaped.
std::string debugDescription(std::string_view text);
std::string debugDescription(const std::string& text);

template <class T>
concept RedactedDebugStringConvertible = requires(const T& value) {
    { redactedDescription(value) } -> std::convertible_to<std::string>;
};

// redactedDescription(value) when redacted, else the full debug form.
template <RedactedDebugStringConvertible T>
    requires requires(const T& value) { { debugDescription(value) } -> std::convertible_to<std::string>; }
std::string description(const T& value, bool redacted) {
    return redacted ? redactedDescription(value) : debugDescription(value);
}

}  // namespace nvk
