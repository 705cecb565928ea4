/*
 * Builds the parameters of an authorization request and keeps the two secrets its callback is
 * matched with, the PKCE pair and the OAuth state. The adding functions take the map by value and
 * return it extended, so they can be chained. The PKCE and state steps also write to process-wide
 * slots, each behind its own lock. A sign-in therefore generates, later reads the stored values,
 * and clears both slots before the next one begins.
 */
#include "nvk/AuthorizeParameters.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthLog.h"
#include "nvk/BuildInfo.h"
#include "nvk/IdentityCrypto.h"
#include "nvk/OSAllocatedUnfairLock.h"

namespace nvk {

namespace {

// The slot is created on first use and never freed, so it stays usable until the process ends.
// Access goes through withLock, since callers may be on different threads.
OSAllocatedUnfairLock<std::optional<AuthPKCE::Pair>>& pkceSlot() {
    static auto* slot = new OSAllocatedUnfairLock<std::optional<AuthPKCE::Pair>>(std::nullopt);
    return *slot;
}

OSAllocatedUnfairLock<std::optional<std::string>>& stateSlot() {
    static auto* slot = new OSAllocatedUnfairLock<std::optional<std::string>>(std::nullopt);
    return *slot;
}

}  // namespace

AuthorizeParameters makeAuthorizeParameters(const DeviceCheckCookie& deviceCheckCookie,
                                            const std::string& authSessionLoggingID, bool useHydraFlow,
                                            std::optional<std::string> deviceID) {
    AuthorizeParameters parameters;
    // A device ID passed by the caller wins; the shared app group value is read only when there is
    // none.
    parameters["ios_device_id"] = deviceID ? *deviceID : AppGroupSharedData::shared()->deviceId().rawValue;
    parameters["auth_session_logging_id"] = authSessionLoggingID;
    // Exactly one of the two keys is set, so the receiver can tell a real cookie from a failure by
    // the key alone.
    parameters[deviceCheckCookie.isCookie() ? "preauth_cookie" : "preauth_cookie_failed"] =
        deviceCheckCookie.parameterValue();
    parameters["auth_api_migration_enabled"] = "true";
    if (useHydraFlow) parameters["hydra_flow"] = "condense";
    return parameters;
}

AppVersions AppVersions::current() {
    return {BuildInfo::buildNumber(), BuildInfo::displayVersion(), BuildInfo::appVersion()};
}

AuthorizeParameters addingAppVersionParameters(AuthorizeParameters parameters, const AppVersions& versions) {
    // Missing versions become "unknown", so all three keys are present in the result whatever the
    // build provides.
    parameters["ios_app_version"] = versions.buildNumber.value_or("unknown");
    parameters["ios_app_display_version"] = versions.displayVersion.value_or("unknown");
    parameters["requester_metadata_app_version"] = versions.appVersion.value_or("unknown");
    return parameters;
}

AuthorizeParameters addingClientParameters(AuthorizeParameters parameters, const std::string& clientID,
                                           const std::string& issuer) {
    parameters["scope"] = Constants::Auth::scope();
    parameters["audience"] = Constants::Auth::audience();
    parameters["client_id"] = clientID;
    parameters["issuer"] = issuer;
    parameters["redirect_uri"] = Constants::Auth::callbackURL();
    return parameters;
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) { return identity::secureRandomBytes(count); }

AuthPKCE::Pair AuthPKCE::generateAndStore() {
    // A pair still in the slot means the last sign-in was not cleared. If the assertion returns,
    // the new pair replaces the old one and the earlier verifier is lost.
    if (pkceSlot().withLock([](auto& pair) { return pair.has_value(); })) {
        authLog().assertionFailure("PKCE pair was already set when generating a new one", {},
                                   LogCallSite("Auth/Auth+PKCE", 30, "generateAndStore()"));
    }
    // 32 random bytes are 256 bits, which take 43 characters in unpadded base64url, the shortest
    // verifier PKCE accepts.
    const auto bytes = secureRandomBytes(32);
    Pair pair;
    pair.verifier = identity::base64URL(bytes);
    // The challenge is computed from the encoded verifier text, not from the raw bytes, because
    // the text is what is sent later for comparison.
    pair.challenge = identity::pkceChallenge(pair.verifier);
    pkceSlot().withLock([&](auto& slot) { slot = pair; });
    return pair;
}

// Returns a copy made under the lock and leaves the slot filled; only clear empties it.
std::optional<std::string> AuthPKCE::storedVerifier() {
    return pkceSlot().withLock([](auto& pair) -> std::optional<std::string> {
        if (!pair) return std::nullopt;
        return pair->verifier;
    });
}

void AuthPKCE::clear() {
    pkceSlot().withLock([](auto& pair) { pair.reset(); });
}

std::string AuthOAuthState::generateAndStore() {
    if (stateSlot().withLock([](auto& state) { return state.has_value(); })) {
        authLog().assertionFailure("OAuth state was already set when generating a new one", {},
                                   LogCallSite("Auth/Auth+OAuthState", 24, "generateAndStore()"));
    }
    auto state = identity::base64URL(secureRandomBytes(32));
    stateSlot().withLock([&](auto& slot) { slot = state; });
    return state;
}

std::optional<std::string> AuthOAuthState::storedState() {
    return stateSlot().withLock([](auto& state) { return state; });
}

void AuthOAuthState::clear() {
    stateSlot().withLock([](auto& state) { state.reset(); });
}

// Has a side effect: each call stores a new pair. Calling it twice for one request leaves a
// verifier that fits only the second map. Only the challenge enters the parameters, while the
// verifier waits in the slot.
AuthorizeParameters addingPKCEParameters(AuthorizeParameters parameters) {
    parameters["code_challenge"] = AuthPKCE::generateAndStore().challenge;
    parameters["code_challenge_method"] = "S256";
    parameters["response_type"] = "code";
    return parameters;
}

AuthorizeParameters addingStateParameter(AuthorizeParameters parameters) {
    parameters["state"] = AuthOAuthState::generateAndStore();
    return parameters;
}

}  // namespace nvk
