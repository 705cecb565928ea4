#pragma once
// The few cryptographic pieces of an authorization-code sign-in with PKCE
// (RFC 7636), on OpenSSL: random bytes from the secure source only, SHA-256
// and base64url without padding. Pure functions; any thread.

#include "nvk/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::identity {

// The secure source failed (RAND_bytes). There is no weaker fallback:
// verifiers, states and nonces made from a guessable source are guessable.
class SecureRandomError final : public Error {
public:
    SecureRandomError();
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<SecureRandomError>(*this); }
};

// count bytes of OpenSSL's RAND_bytes; throws SecureRandomError.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// RFC 4648 section 5 without padding.
std::string base64URL(std::span<const std::uint8_t> bytes);

// 32 secure random bytes as base64url: 43 characters. Verifiers, states
// and nonces are made this way.
std::string randomURLSafeToken();

// The "S256" challenge of a verifier: base64url(SHA-256(ASCII(verifier))).
std::string pkceChallenge(std::string_view verifier);

}  // namespace nvk::identity
