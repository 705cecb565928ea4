#pragma once
// Shared by the sign-in tests: unsigned tokens for the claim readers, and
// the claim namespace names of the build.

#include "nvk/IdentityClaims.h"
#include "nvk/IdentityCrypto.h"

#include <span>
#include <string>
#include <string_view>

namespace nvk::test_support {

inline std::string base64URLText(std::string_view text) {
    return identity::base64URL(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// header.payload.signature with the given payload text (not signed).
inline std::string unsignedJWT(std::string_view payloadJSON) {
    return base64URLText(R"({"alg":"RS256","typ":"JWT"})") + "." + base64URLText(payloadJSON) + ".c2lnbmF0dXJl";
}

inline std::string authClaim() { return NorvIKJWTConstants::authNamespace().absoluteString(); }
inline std::string profileClaim() { return NorvIKJWTConstants::profileNamespace().absoluteString(); }

}  // namespace nvk::test_support
