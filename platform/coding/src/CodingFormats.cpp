/*
 * Converts between bytes and padded base64 with OpenSSL's block functions, adding the checks and
 * length corrections they leave to the caller. The functions in nvk forward to those in
 * nvk::detail, so both names follow the same rules.
 */
#include "CodingInternals.h"
#include "nvk/CodingBase64.h"

#include <openssl/evp.h>

namespace nvk::detail {

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9; the returned length, 8, leaves the
    // NUL out and the resize drops it.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    // OpenSSL's block decoder skips blanks and ignores where padding
    // stands; the platform takes only exact base64.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // "=" may stand only in the last two places. The branch below refuses a letter after
            // it, so "AB=C" fails.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (text.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives length 3, and taking off 2 leaves
    // the one real byte.
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

}  // namespace nvk::detail

namespace nvk {

std::string base64EncodedString(std::span<const std::uint8_t> bytes) { return detail::base64Encoded(bytes); }

std::optional<std::vector<std::uint8_t>> strictBase64Decoded(std::string_view text) {
    return detail::base64Decoded(text);
}

}  // namespace nvk
