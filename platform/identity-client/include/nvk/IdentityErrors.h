#pragma once
// The identity client's errors. None of their texts carries a token, a
// code, a verifier or any other secret.
//
// - AuthenticationError: the identity service refused a call. Its code is
//   the HTTP status; info() is the answer's JSON body when it was a JSON
//   object (else {"error": "invalid_json", "description": <status text>}),
//   read through infoText().
// - WebAuthError: a web sign-in did not end with an authorization code.
// - IDTokenValidationError: the ID token of a sign-in failed validation.
// - CredentialsManagerError: the credentials manager could not answer.

#include "nvk/Error.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace nvk::identity {

class AuthenticationError final : public Error {
public:
    static constexpr std::string_view errorDomain = "IdentityClient.AuthenticationError";

    // infoJSON: the JSON text of the information dictionary (an object).
    AuthenticationError(int statusCode, std::string infoJSON);

    int statusCode() const noexcept { return static_cast<int>(code()); }
    const std::string& infoJSON() const noexcept { return infoJSON_; }
    // The text found by following object members from the top; none when a
    // member is missing, a step is not an object or the end is not text.
    std::optional<std::string> infoText(std::initializer_list<std::string_view> path) const;
    // The service's error code: "error" when it is text, else "code".
    std::optional<std::string> errorCode() const;

    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<AuthenticationError>(*this); }

private:
    std::string infoJSON_;
};

class WebAuthError final : public Error {
public:
    static constexpr std::string_view errorDomain = "IdentityClient.WebAuthError";
    enum class Code {
        userCancelled = 1,
        // The callback's state is not the one sent: nothing is exchanged.
        invalidState,
        noAuthorizationCode,
        // Another sign-in is in progress.
        transactionActiveAlready,
        // The service answered the authorize request with an error
        // ("error" and "error_description" of the callback in the user info).
        authorizeFailed,
        // The code exchange or the ID-token check failed: underlying().
        codeExchangeFailed,
        // The authorize URL could not be made.
        invalidConfiguration,
        other,
    };
    WebAuthError(Code code, std::string description, ErrorUserInfo userInfo = {}, ErrorPtr underlying = nullptr);

    Code webAuthCode() const noexcept { return static_cast<Code>(code()); }
    bool representsCancellation() const noexcept override { return webAuthCode() == Code::userCancelled; }
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<WebAuthError>(*this); }
};

class IDTokenValidationError final : public Error {
public:
    static constexpr std::string_view errorDomain = "IdentityClient.IDTokenValidationError";
    enum class Code {
        malformed = 1,
        unsupportedAlgorithm,
        noMatchingKey,
        invalidSignature,
        missingIssuer,
        mismatchedIssuer,
        missingSubject,
        missingAudience,
        mismatchedAudience,
        missingExpiry,
        expired,
        missingIssuedAt,
        missingNonce,
        mismatchedNonce,
        invalidKeySet,
        // The header lists critical extensions ("crit").
        unsupportedCriticalHeader,
        // "nbf" lies ahead of the clock by more than the leeway, or is no
        // number.
        notYetValid,
    };
    IDTokenValidationError(Code code, std::string description);
    Code validationCode() const noexcept { return static_cast<Code>(code()); }
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<IDTokenValidationError>(*this); }
};

class CredentialsManagerError final : public Error {
public:
    static constexpr std::string_view errorDomain = "IdentityClient.CredentialsManagerError";
    enum class Code {
        noCredentials = 1,
        noRefreshToken,
        renewFailed,
        renewNotSupported,
        storeFailed,
        biometricsFailed,
        revokeFailed,
        largeMinTTL,
    };
    CredentialsManagerError(Code code, ErrorPtr cause = nullptr);
    Code managerCode() const noexcept { return static_cast<Code>(code()); }
    const ErrorPtr& cause() const noexcept { return underlying(); }
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<CredentialsManagerError>(*this); }
};

}  // namespace nvk::identity
