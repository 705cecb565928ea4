/*
 * Turns random bytes and hashes into the URL-ready text that the sign-in flow sends. Tokens come
 * from the secure random source, PKCE challenges from a SHA-256 digest, and both pass through the
 * same unpadded base64url encoder. A failing random source throws, so no caller receives a weaker
 * value.
 */
#include "nvk/IdentityCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <limits>

namespace nvk::identity {

SecureRandomError::SecureRandomError()
    : Error("IdentityClient.SecureRandomError", 1, "The secure random source failed.") {}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count == 0) return bytes;
    // RAND_bytes takes an int, so a larger count is refused before the cast could change its
    // value.
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw SecureRandomError();
    }
    return bytes;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string base64URL(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // The exact unpadded length: 32 bytes give (128 + 2) / 3 = 43 characters.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += alphabet[(n >> 6) & 63];
        text += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte becomes two characters and two become three; the missing low bits are
        // zero and no "=" follows.
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        if (rest == 2) text += alphabet[(n >> 6) & 63];
    }
    return text;
}

std::string randomURLSafeToken() { return base64URL(secureRandomBytes(32)); }

std::string pkceChallenge(std::string_view verifier) { return base64URL(sha256(verifier)); }

}  // namespace nvk::identity
