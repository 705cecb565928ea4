#pragma once
// The credentials of a sign-in, as the identity service hands them out and
// as the credentials manager keeps them.
//
// The tokens are secrets: this type has no description or stream output,
// and its stored form (JSON text, toJSON) goes only to the credentials
// storage (the keychain), never to a file or a log.
//
// Outside text is bounded: a token answer or a stored form longer than
// kMaxCredentialsBytes, or a token field longer than kMaxTokenBytes, is
// refused; the JSON is read through the coding layer's parser.

#include "nvk/Date.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nvk::identity {

inline constexpr std::size_t kMaxCredentialsBytes = 64 * 1024;
inline constexpr std::size_t kMaxTokenBytes = 16 * 1024;

struct Credentials {
    std::string accessToken;
    std::string tokenType;
    std::string idToken;
    std::optional<std::string> refreshToken;
    // When the access token expires.
    Date expiresIn;
    std::optional<std::string> scope;

    friend bool operator==(const Credentials&, const Credentials&) = default;

    // {"access_token", "token_type", "id_token", "refresh_token"?,
    //  "expires_at" (seconds since 1970), "scope"?}
    std::string toJSON() const;
    // None for anything that is not that shape within the bounds.
    static std::optional<Credentials> fromJSON(std::string_view text);
};

// A token endpoint's answer ({"access_token", "token_type", "expires_in"
// (seconds), "id_token"?, "refresh_token"?, "scope"?}) received at now.
// None when it is not that shape within the bounds; a missing ID token is
// empty (refresh answers may leave it out).
std::optional<Credentials> parseTokenResponse(std::string_view body, Date now);

}  // namespace nvk::identity
