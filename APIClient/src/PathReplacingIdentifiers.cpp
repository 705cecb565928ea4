/*
 * Turns a URL path into a template fit for logs by putting {a}, {b} and so on where identifiers
 * stood. The path is cut at slashes, and each component is tested whole and then word by word by
 * one Templater, whose counter runs across the entire path. Text is handled as Unicode scalars, so
 * classification doesn't depend on how many bytes a character takes. For example,
 * "/users/1234/items/deadbeef" becomes "/users/{a}/items/{b}".
 */
#include "nvk/PathReplacingIdentifiers.h"

#include "nvk/APILog.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace nvk {

namespace {

// Decodes UTF-8 into scalars; an ill-formed byte becomes U+FFFD.
std::vector<UChar32> scalars(std::string_view text) {
    std::vector<UChar32> result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // U8_NEXT moves index forward even on ill-formed input, so the loop ends. The replacement
        // scalar is not alphanumeric, so in mapComponent it splits words.
        result.push_back(scalar < 0 ? 0xFFFD : scalar);
    }
    return result;
}

void appendUTF8(std::string& out, UChar32 scalar) {
    std::uint8_t buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, scalar, error);
    if (!error) out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool isHexDigit(UChar32 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `CharacterSet.alphanumerics`: letters, marks and numbers.
bool isAlphanumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Covers every Unicode numeric type, not just 0 to 9, so a component such as "½" counts as a
// number too.
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool isUUID(const std::vector<UChar32>& s) {
    if (s.size() != 36) return false;
    for (std::size_t index = 0; index < s.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? s[index] != '-' : !isHexDigit(s[index])) return false;
    }
    return true;
}

// An identifier is all numbers of any length, a UUID, or at least 8 hex digits. "7" and "deadbeef"
// qualify, while "face" does not, which keeps short ordinary words readable.
bool isIdentifierScalars(const std::vector<UChar32>& s) {
    if (s.empty()) return false;
    bool allNumbers = true, allHex = true;
    for (UChar32 c : s) {
        allNumbers = allNumbers && isNumber(c);
        allHex = allHex && isHexDigit(c);
    }
    return allNumbers || isUUID(s) || (allHex && s.size() >= 8);
}

std::uint32_t alphabetSize() {
    static const std::uint32_t size = *letterASCIIValue("z") - *letterASCIIValue("a") + 1;
    return size;
}

class Templater {
public:
    void placeholder(std::string& out) {
        static const std::uint32_t a = *letterASCIIValue("a");
        out += '{';
        // Letters wrap after the alphabet's 26: the 27th placeholder in a path is {a} again.
        out += static_cast<char>(a + counter_++ % alphabetSize());
        out += '}';
    }

    void mapComponent(std::string_view component, std::string& out) {
        const auto all = scalars(component);
        // The whole component goes first because a UUID contains dashes, which the word loop below
        // would split into separate pieces.
        if (isIdentifierScalars(all)) {
            placeholder(out);
            return;
        }
        std::vector<UChar32> word;
        // Ends the current word, writing either a placeholder or the word unchanged. With the
        // separators copied through, "img_42.png" comes out as "img_{a}.png".
        auto flush = [&] {
            if (word.empty()) return;
            if (isIdentifierScalars(word)) {
                placeholder(out);
            } else {
                for (UChar32 c : word) appendUTF8(out, c);
            }
            word.clear();
        };
        for (UChar32 c : all) {
            if (isAlphanumeric(c)) {
                word.push_back(c);
            } else {
                flush();
                appendUTF8(out, c);
            }
        }
        // The last word has no separator after it, so it must be flushed here or it would be lost.
        flush();
    }

private:
    std::uint32_t counter_ = 0;
};

bool isBlank(std::string_view component) {
    for (UChar32 c : scalars(component)) {
        if (!u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint32_t> letterASCIIValue(std::string_view letter) {
    const auto s = scalars(letter);
    apiLog().assertThat(s.size() == 1 && s[0] < 0x80, "Expected a single ASCII letter");
    if (s.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(s[0]);
}

bool isIdentifier(std::string_view text) { return isIdentifierScalars(scalars(text)); }

std::string pathReplacingIdentifiers(std::string_view path) {
    std::string result;
    result.reserve(path.size() + 8);
    Templater templater;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        // Empty and whitespace-only components are dropped with their slash, so "/a//b/" gives
        // "/a/b". A path with nothing left becomes "/".
        if (!component.empty() && !isBlank(component)) {
            result += '/';
            templater.mapComponent(component, result);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (result.empty()) result = "/";
    return result;
}

std::string pathReplacingIdentifiers(const URL& url) { return pathReplacingIdentifiers(url.path()); }

}  // namespace nvk
