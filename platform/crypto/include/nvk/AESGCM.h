#pragma once
// Symmetric keys and AES-GCM sealing.
//
// A sealed box in its combined form is nonce (12 bytes) ‖ ciphertext (as
// long as the plaintext) ‖ tag (16 bytes), with no additional
// authenticated data. seal() draws a fresh nonce from the system's random
// source for every call, so two seals of the same bytes never match. The key
// length picks the cipher: 16, 24 or 32 bytes give AES-128, -192 or -256;
// any other length fails every seal and open with incorrectKeySize.
//
// Failures are CryptoKitError (domain "CryptoKit.CryptoKitError"):
// incorrectParameterSize for a combined box shorter than 28 bytes,
// authenticationFailure for a box that another key sealed or whose bytes
// changed (nothing of its plaintext is returned), underlyingCoreCryptoError
// when the library itself fails. Byte strings are std::string.
//
// Everything here is stateless and safe from any thread. Sealing and
// opening cost one pass over the bytes (AES-NI where the CPU has it).

#include "nvk/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nvk {

class CryptoKitError final : public Error {
public:
    enum Code : std::int64_t {
        underlyingCoreCryptoError = 0,
        incorrectKeySize = 1,
        incorrectParameterSize = 2,
        authenticationFailure = 3,
    };
    explicit CryptoKitError(Code code, std::string description = {});
    ErrorPtr clone() const override { return std::make_shared<CryptoKitError>(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

class SymmetricKey {
public:
    // A new key of bitCount bits (a multiple of 8) from the system's random
    // source.
    static SymmetricKey generate(std::size_t bitCount = 256);
    // The key's raw bytes as they are; their length is not checked here.
    explicit SymmetricKey(std::string bytes) : bytes_(std::move(bytes)) {}

    std::size_t bitCount() const noexcept { return bytes_.size() * 8; }
    const std::string& bytes() const noexcept { return bytes_; }

    friend bool operator==(const SymmetricKey&, const SymmetricKey&) = default;

private:
    std::string bytes_;
};

namespace AESGCM {

inline constexpr std::size_t nonceByteCount = 12;
inline constexpr std::size_t tagByteCount = 16;
inline constexpr std::size_t overheadByteCount = nonceByteCount + tagByteCount;

// The combined sealed box of plaintext under key.
std::string seal(std::string_view plaintext, const SymmetricKey& key);

// The same box without a copy: message becomes the ciphertext in place, and
// the nonce and tag come back to be written around it (nonce ‖ message ‖
// tag is the combined box).
struct SealedBoxFrame {
    std::array<std::uint8_t, nonceByteCount> nonce{};
    std::array<std::uint8_t, tagByteCount> tag{};
};
SealedBoxFrame sealInPlace(std::string& message, const SymmetricKey& key);
// The plaintext of a combined sealed box.
std::string open(std::string_view combined, const SymmetricKey& key);

}  // namespace AESGCM

}  // namespace nvk
