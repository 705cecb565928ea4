/*
 * Converts bytes to unpadded base64url text and back, using OpenSSL's block coder for standard
 * base64 and swapping the two characters that differ. Decoding restores the padding and checks the
 * alphabet itself before OpenSSL sees the text.
 */
#include "nvk/Base64URL.h"

#include <openssl/evp.h>

#include <algorithm>

namespace nvk {

std::string base64URLEncodedString(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Four bytes need 4 * 2 + 1 = 9; the returned length, 8, leaves out
    // the NUL, and dropping "==" leaves 6 characters.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

std::string base64URLEncodedString(std::string_view bytes) {
    return base64URLEncodedString(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Accepts padded or unpadded text, and the standard "+" and "/" as well as "-" and "_". Returns
// nullopt for malformed text, but an empty vector for empty text.
std::optional<std::vector<std::uint8_t>> dataFromBase64URLEncoded(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    // Only alphabet characters, then at most two "=" at the very end.
    const auto firstPad = standard.find('=');
    // Count of characters before the first "="; the rest must be padding. A lone "A" is padded to
    // "A===", and its three "=" fail the limit of two, since one character can't hold a whole
    // byte.
    const std::size_t body = firstPad == std::string::npos ? standard.size() : firstPad;
    const bool valid =
        std::all_of(standard.begin(), standard.begin() + static_cast<std::ptrdiff_t>(body),
                    [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '+' || c == '/';
                    }) &&
        std::all_of(standard.begin() + static_cast<std::ptrdiff_t>(body), standard.end(), [](char c) { return c == '='; }) &&
        standard.size() - body <= 2;
    if (!valid) return std::nullopt;
    if (standard.empty()) return std::vector<std::uint8_t>{};
    // Room for three bytes per four characters, padding included. "QQ==" decodes to 3 bytes here,
    // and the resize below takes off 2, leaving 1.
    std::vector<std::uint8_t> bytes(standard.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                                       static_cast<int>(standard.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(static_cast<std::size_t>(length) - (standard.size() - body));
    return bytes;
}

}  // namespace nvk
