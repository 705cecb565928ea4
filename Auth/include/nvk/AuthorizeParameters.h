#pragma once
// The extra query parameters of the identity service's authorize request,
// and the PKCE and OAuth-state stores of a request made without the
// identity client's web sign-in.
//
// Parameters are a map of texts; a later value for a key replaces the
// earlier one. Each builder returns a new map and leaves its input alone.

#include "nvk/LoginOptions.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

using AuthorizeParameters = std::map<std::string, std::string>;

// "ios_device_id", "auth_session_logging_id", "preauth_cookie" or
// "preauth_cookie_failed", "auth_api_migration_enabled" = "true", and
// "hydra_flow" = "condense" when asked. The device identifier is the
// app-group one unless given.
AuthorizeParameters makeAuthorizeParameters(const DeviceCheckCookie& deviceCheckCookie,
                                            const std::string& authSessionLoggingID, bool useHydraFlow,
                                            std::optional<std::string> deviceID = std::nullopt);

struct AppVersions {
    std::optional<std::string> buildNumber;
    std::optional<std::string> displayVersion;
    std::optional<std::string> appVersion;
    // The running build's (BuildInfo).
    static AppVersions current();
};
// "ios_app_version", "ios_app_display_version",
// "requester_metadata_app_version"; "unknown" for a missing one.
AuthorizeParameters addingAppVersionParameters(AuthorizeParameters parameters,
                                               const AppVersions& versions = AppVersions::current());
// "scope", "audience", "client_id", "issuer", "redirect_uri".
AuthorizeParameters addingClientParameters(AuthorizeParameters parameters, const std::string& clientID,
                                           const std::string& issuer);

// 32 bytes of the secure source (OpenSSL). A failing source throws
// identity::SecureRandomError: there is no weaker fallback.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// The process-wide PKCE pair and OAuth state (the facade's Auth::PKCE and
// Auth::OAuthState). Each slot holds the latest value until cleared;
// generating over a stored value reports the assertion failure and
// replaces it. Any thread.
struct AuthPKCE {
    struct Pair {
        std::string verifier;
        std::string challenge;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    static Pair generateAndStore();
    static std::optional<std::string> storedVerifier();
    static void clear();
};

struct AuthOAuthState {
    static std::string generateAndStore();
    static std::optional<std::string> storedState();
    static void clear();
};

// "code_challenge" (a new stored pair's), "code_challenge_method" = "S256",
// "response_type" = "code"; the verifier stays in the store.
AuthorizeParameters addingPKCEParameters(AuthorizeParameters parameters);
// "state": a new stored state.
AuthorizeParameters addingStateParameter(AuthorizeParameters parameters);

}  // namespace nvk
