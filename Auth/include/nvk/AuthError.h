#pragma once
// The sign-in vocabulary: the failures of the sign-in code itself
// (AuthError; errors of the identity client, the platform and the API pass
// through unwrapped) and its analytics events (AuthEvent).
//
// AuthError is thrown as TypedError<AuthError>: domain "Auth.AuthError",
// code the case index with the two payload cases first (webAuthFailed 0,
// mismatchedUserID 1, couldNotSaveCredentials 2 ... missingUserID 11), no
// description of its own.

#include "nvk/AnalyticsEvent.h"
#include "nvk/Error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct AuthError {
    static constexpr std::string_view errorDomain = "Auth.AuthError";

    enum class Case : std::int64_t {
        webAuthFailed,
        mismatchedUserID,
        couldNotSaveCredentials,
        couldNotClearCredentials,
        noValidCredentialsFound,
        userCancelled,
        missingUI,
        missingResponse,
        missingRefreshToken,
        missingAuthSessionMinimizedCookie,
        couldNotVerifyCredentials,
        missingUserID,
    };

    Case kind;
    // webAuthFailed: the cause.
    ErrorPtr underlying{};
    // mismatchedUserID.
    std::string expectedUserID{};
    std::string actualUserID{};

    static AuthError webAuthFailed(ErrorPtr cause) { return {Case::webAuthFailed, std::move(cause), {}, {}}; }
    static AuthError mismatchedUserID(std::string expected, std::string actual) {
        return {Case::mismatchedUserID, nullptr, std::move(expected), std::move(actual)};
    }
    static AuthError plain(Case kind) { return {kind, nullptr, {}, {}}; }

    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }

    friend bool operator==(const AuthError& a, const AuthError& b) {
        return a.kind == b.kind && a.underlying == b.underlying && a.expectedUserID == b.expectedUserID &&
               a.actualUserID == b.actualUserID;
    }
};

// The AuthError an error is, or null.
const AuthError* asAuthError(const Error& error);
// Throws a case without payload.
[[noreturn]] void throwAuthError(AuthError::Case kind);

enum class AuthEvent {
    loginAttempt,
    loginSuccess,
    loginFailure,
    loginCancelled,
    logout,
    siaAuthorized,
    siaKeychain,
    siaError,
};

inline constexpr std::array<AuthEvent, 8> kAllAuthEvents{
    AuthEvent::loginAttempt, AuthEvent::loginSuccess,  AuthEvent::loginFailure, AuthEvent::loginCancelled,
    AuthEvent::logout,       AuthEvent::siaAuthorized, AuthEvent::siaKeychain,  AuthEvent::siaError,
};

// "login_attempt" ...
std::string_view rawValue(AuthEvent event);
// "Login Attempt" ...
std::string_view displayName(AuthEvent event);
inline std::string_view namePrefix(AuthEvent) { return "Auth"; }
inline std::string_view keyPrefix(AuthEvent) { return "auth"; }
// The case whose text value is exactly `raw`.
std::optional<AuthEvent> authEventFromRawValue(std::string_view raw);
static_assert(PrefixableAnalyticsEvent<AuthEvent>);

// How a failed renewal is treated: a refresh token the service no longer
// takes (HTTP 401 with one of Constants::Auth::refreshTokenFailureCodes()
// at "error"."code" of the information dictionary) logs the user out;
// multi-factor authentication ("mfa_required" as that code, or as "error"
// itself) and every other failure do not. A credentials-manager error is
// judged by its cause.
enum class RenewalErrorKind { refreshTokenInvalid, mfaRequired, other };
RenewalErrorKind renewalErrorKind(const Error& error);

}  // namespace nvk
