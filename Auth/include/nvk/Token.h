#pragma once
// How the rest of the system sees a signed-in user: the Token that signs
// API requests, the sign-in state, a completed sign-in's result and how a
// request is to be authenticated. Immutable values; any thread.
//
// Every secret of a Token is Redacted: its descriptions never show them.
// A Token has no stored form: the credentials behind it are kept by the
// credentials storage (the keychain).

#include "nvk/Date.h"
#include "nvk/FormattingHelpers.h"
#include "nvk/IdentifierTags.h"
#include "nvk/IdentityCredentials.h"
#include "nvk/JWT.h"
#include "nvk/Redacted.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nvk {

using UserID = Tagged<UserIDTag>;

class Token {
public:
    Token(std::string accessToken, std::string idToken, Date expiration)
        : accessToken_(std::move(accessToken)), idToken_(std::move(idToken)), expiration_(expiration) {}
    explicit Token(const identity::Credentials& credentials)
        : Token(credentials.accessToken, credentials.idToken, credentials.expiresIn) {}

    const std::string& accessToken() const { return accessToken_.wrappedValue(); }
    const std::string& idToken() const { return idToken_.wrappedValue(); }
    Date expiration() const { return expiration_.wrappedValue(); }

    // ("Authorization", "Bearer " + access token).
    std::pair<std::string, std::string> authorizationHeader() const;
    // The access token decoded; a failure is logged at error level on the
    // "auth" log as "Failed to decode access token to JWT" and gives none.
    std::optional<JWT> jwt() const;
    // "user_id" of the authentication object; none (decode failures logged)
    // when missing or not text.
    std::optional<UserID> userID() const;
    // True when the token does not decode (nothing logged) or has no text
    // "user_id".
    bool isMissingUserID() const;

    // Only the type: "<redacted value of type `Token`>"-style, never a value.
    std::string description() const;

    friend bool operator==(const Token&, const Token&) = default;

private:
    Redacted<std::string> accessToken_;
    Redacted<std::string> idToken_;
    Redacted<Date> expiration_;
};

struct AuthState {
    struct NoToken {
        friend bool operator==(const NoToken&, const NoToken&) = default;
    };
    std::variant<Token, NoToken> value;

    static AuthState token(Token token) { return {std::move(token)}; }
    static AuthState noToken() { return {NoToken{}}; }
    bool isLoggedIn() const { return std::holds_alternative<Token>(value); }
    std::optional<Token> tokenValue() const;
    friend bool operator==(const AuthState&, const AuthState&) = default;
};

struct LoginResult {
    Token token;
    std::optional<PersonNameComponents> name;
    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

struct AuthUsageMethod {
    Token token;
    friend bool operator==(const AuthUsageMethod&, const AuthUsageMethod&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::Token> {
    std::size_t operator()(const nvk::Token& token) const noexcept;
};
