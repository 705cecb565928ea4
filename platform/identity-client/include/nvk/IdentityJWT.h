#pragma once
// JSON Web Tokens as the identity service issues them: compact JWS (three
// base64url parts). Reading a payload checks no signature (the access
// token is the API's business); an ID token is validated in full before a
// sign-in completes (OpenID Connect Core 3.1.3.7): an RS256 signature by a
// key of the service's key set, then issuer, subject, audience, expiry and
// start ("nbf", both with the same leeway), issue time and nonce. A header
// that lists critical extensions ("crit") is refused: none is understood.
//
// Tokens are outside input: more than kMaxTokenBytes, or a part that is
// not base64url, is malformed; JSON goes through the coding layer's parser
// with a small nesting bound. Error texts never carry the token.

#include "nvk/Date.h"
#include "nvk/IdentityCredentials.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk::identity {

// The decoded payload text of a compact JWS, or none when the token is not
// three base64url parts within the bound. The text is not checked as JSON.
std::optional<std::string> jwtPayloadText(std::string_view token);

struct IDTokenExpectations {
    std::string issuer;
    std::string audience;
    // Checked when given (always for a sign-in that sent one).
    std::optional<std::string> nonce;
    Date now;
    // Clock skew allowed on the expiry and the start, in seconds.
    double leeway = 60;
};

// Throws IDTokenValidationError. keySetJSON: the service's JSON Web Key
// Set ({"keys": [...]}).
void validateIDToken(std::string_view idToken, std::string_view keySetJSON, const IDTokenExpectations& expected);

}  // namespace nvk::identity
