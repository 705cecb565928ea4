/*
 * Derives the request header, user ID, printable text and hash from a token. The user ID is read
 * from the claims of the access token, which is decoded anew on each call.
 */
#include "nvk/Token.h"

#include "nvk/AuthLog.h"
#include "nvk/IdentityClaims.h"

namespace nvk {

std::pair<std::string, std::string> Token::authorizationHeader() const {
    return {"Authorization", "Bearer " + accessToken()};
}

// Turns a decoding failure into nullopt and logs it, so callers can't tell why there is no JWT.
std::optional<JWT> Token::jwt() const {
    try {
        return JWT::decode(accessToken());
    } catch (const Error& error) {
        authLog().error("Failed to decode access token to JWT", {.error = error.clone()},
                        LogCallSite("Auth/Token", 40, "jwt"));
        return std::nullopt;
    }
}

std::optional<UserID> Token::userID() const {
    auto decoded = jwt();
    if (!decoded) return std::nullopt;
    // The qualifier is needed: inside the class, plain userID would find this member instead of
    // the free function.
    auto text = nvk::userID(*decoded);
    if (!text) return std::nullopt;
    return UserID(std::move(*text));
}

// Decodes by itself rather than through jwt(), so an unreadable token counts as missing its user
// ID without an error log.
bool Token::isMissingUserID() const {
    try {
        return !nvk::userID(JWT::decode(accessToken())).has_value();
    } catch (const Error&) {
        return true;
    }
}

std::string Token::description() const {
    return "Token(accessToken: " + Redacted<std::string>::description() +
           ", idToken: " + Redacted<std::string>::description() + ", expiration: " + Redacted<Date>::description() +
           ")";
}

std::optional<Token> AuthState::tokenValue() const {
    if (const auto* token = std::get_if<Token>(&value)) return *token;
    return std::nullopt;
}

}  // namespace nvk

// Mixes the seed so far into each step, so the field order affects the result.
std::size_t std::hash<nvk::Token>::operator()(const nvk::Token& token) const noexcept {
    std::size_t seed = std::hash<std::string>{}(token.accessToken());
    seed ^= std::hash<std::string>{}(token.idToken()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<double>{}(token.expiration().time_since_epoch().count()) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
            (seed >> 2);
    return seed;
}
