#include "nvk/StringHelpers.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nvk {

namespace {

constexpr bool isLowerOrDigit(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
constexpr bool isUpper(unsigned char c) noexcept { return c >= 'A' && c <= 'Z'; }

}  // namespace

// A hand-written equivalent of replacing "([a-z0-9])([A-Z])" with "$1_$2"
// and lower-casing. The pattern only involves ASCII, and UTF-8 never uses
// ASCII bytes inside a multi-byte sequence, so scanning bytes finds exactly
// the matches a scan over code points would; two matches cannot overlap
// because an upper-case letter never starts one.
std::string snakeCased(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    bool ascii = true;
    unsigned char previous = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUpper(c)) {
            if (isLowerOrDigit(previous)) result.push_back('_');
            result.push_back(static_cast<char>(c + ('a' - 'A')));
        } else {
            ascii = ascii && c < 0x80;
            result.push_back(ch);
        }
        previous = c;
    }
    if (ascii) return result;

    // Unicode default lower-casing (root locale) for everything else.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(result.data(), static_cast<int32_t>(result.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

}  // namespace nvk
