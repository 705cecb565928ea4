#pragma once
// A decoded JSON Web Token: its payload's claims, read without checking
// the signature (access tokens are the API's to check; ID tokens are
// validated by the identity client when a sign-in completes). The token is
// outside input: it is bounded (16 KiB) and its payload goes through the
// coding layer's JSON parser.

#include "nvk/Date.h"
#include "nvk/Error.h"
#include "nvk/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// Thrown by JWT::decode. Its texts never carry the token.
struct JWTDecodeError {
    static constexpr std::string_view errorDomain = "Auth.JWTDecodeError";
    enum class Case : std::int64_t { invalidFormat, invalidBase64URL, invalidJSON };
    Case kind;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
    std::string errorDescription() const;
};

class JWT {
public:
    // Throws TypedError<JWTDecodeError>.
    static JWT decode(std::string_view token);

    const JSONValue::Object& body() const { return body_; }
    // The claim of that exact name, or null.
    const JSONValue* claim(std::string_view name) const;
    // The standard claims.
    std::optional<std::string> subject() const;
    std::optional<Date> issuedAt() const;
    std::optional<Date> expiresAt() const;

private:
    explicit JWT(JSONValue::Object body) : body_(std::move(body)) {}
    JSONValue::Object body_;
};

}  // namespace nvk
