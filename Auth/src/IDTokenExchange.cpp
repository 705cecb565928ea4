/*
 * Signs the user in with an ID token that another app of the same keychain group has stored. The
 * provider reads that app's credentials, the service sends the ID token to the token endpoint, and
 * the returned credentials are stored in Auth, which then supplies the user ID. A user who is
 * already logged in skips all of this. Failures are logged and counted with a reason before they
 * reach the caller. Work on the Auth object is done after a hop to the main executor, repeated
 * after each await.
 */
#include "nvk/IDTokenExchange.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthError.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/IdentityCredentials.h"
#include "nvk/MainExecutor.h"
#include "nvk/UnqualifiedTypeName.h"

#include <chrono>

namespace nvk {

namespace {

constexpr const char* kNamespace = "ios.";

LogCallSite exchangeSite(int line, const char* function) { return LogCallSite("Auth/IDTokenExchangeService", line, function); }

// The error's type as the caller knows it: the last part of a feature
// error's "Module.Type" domain, else the class name.
std::string errorTypeName(const Error& error) {
    const auto& domain = error.domain();
    // For "Module.Type" the dot is at 6 and the size is 11, so the text from 7 on, "Type", is
    // returned. A domain without a dot, or ending in one, falls through to the class name.
    if (const auto dot = domain.rfind('.'); dot != std::string::npos && dot + 1 < domain.size()) {
        return domain.substr(dot + 1);
    }
    // Error is handled by reference here, so typeid gives the dynamic type, not the base class.
    return detail::unqualifiedDemangledName(typeid(error));
}

}  // namespace

// Only three fields are filled in; the grant type and subject token type keep the values they are
// declared with.
IDTokenExchangeRequest IDTokenExchangeRequest::make(std::string idToken) {
    IDTokenExchangeRequest request;
    request.clientId = Constants::Auth::clientID();
    request.subjectToken = std::move(idToken);
    request.scope = Constants::Auth::scope();
    return request;
}

void IDTokenExchangeRequest::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("grantType", grantType);
    container.encode("clientId", clientId);
    container.encode("subjectTokenType", subjectTokenType);
    container.encode("subjectToken", subjectToken);
    container.encode("scope", scope);
}

IDTokenExchangeResponse IDTokenExchangeResponse::decode(Decoder& decoder) {
    auto container = decoder.container();
    IDTokenExchangeResponse response;
    response.accessToken = container.decode<std::string>("accessToken");
    response.tokenType = container.decode<std::string>("tokenType");
    response.expiresIn = container.decode<std::int64_t>("expiresIn");
    response.idToken = container.decode<std::string>("idToken");
    // The refresh token is the one field that may be absent; the four above are required for a
    // response to decode.
    response.refreshToken = container.decodeIfPresent<std::string>("refreshToken");
    return response;
}

// Opens the other app's keychain service, so "a.b" becomes "a.b.auth". The shared access group is
// what allows items written by that app to be read here, and service name, group and attributes
// have to agree with how it stored them.
Keychain DefaultQuorRELIDTokenProvider::keychain(const std::string& sourceBundleIdentifier) const {
    return Keychain(sourceBundleIdentifier + ".auth", std::string(AppGroupSharedData::keychainAccessGroup),
                    KeychainItemAttributes{.accessibility = KeychainAccessibility::afterFirstUnlock,
                                           .synchronizable = false,
                                           .extra = {}},
                    backend_);
}

std::optional<std::string> DefaultQuorRELIDTokenProvider::idToken(const std::string& sourceBundleIdentifier) {
    // A read error is not caught here; it travels up to getIDToken, which records it under its own
    // reason.
    const auto stored = keychain(sourceBundleIdentifier).string(std::string(Constants::Auth::credentialsStoreKey));
    auto credentials = identity::Credentials::fromJSON(stored);
    // Credentials without an ID token have none to exchange.
    if (!credentials || credentials->idToken.empty()) return std::nullopt;
    return credentials->idToken;
}

// Fills in only the two functions the caller left empty, so a clock or token URL that was passed
// in is kept. The default URL function ignores the environment. The other dependencies get no
// default, and the exchange API, Auth and token provider are used without a null check.
DefaultIDTokenExchangeService::DefaultIDTokenExchangeService(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
    if (!dependencies_.tokenURL) dependencies_.tokenURL = [](BackendEnvironment) { return Constants::Auth::tokenURL(); };
    if (!dependencies_.now) dependencies_.now = [] { return Date(std::chrono::system_clock::now()); };
}

// The reason tag is always present, while the three error tags are added only when there is an
// error. The bundle identifier is accepted but not tagged.
void DefaultIDTokenExchangeService::countFailure(const std::string& reason, const Error* error,
                                                 const std::string&) const {
    StatscTags tags{{"reason", reason}};
    if (error) {
        tags.insert_or_assign("error.type", errorTypeName(*error));
        tags.insert_or_assign("error.domain", error->domain());
        tags.insert_or_assign("error.code", error->code());
    }
    dependencies_.log.count("id_token_exchange.failed", 1, kNamespace, {.tags = std::move(tags)},
                            exchangeSite(0, "authenticateUsingIDTokenExchangeIfNeeded(sourceBundleIdentifier:)"));
}

// A failed read and an absent token both return empty, but are counted under different reasons, so
// the metrics keep a difference the caller does not see.
std::optional<std::string> DefaultIDTokenExchangeService::getIDToken(const std::string& sourceBundleIdentifier) {
    const auto attributes = LogAttributes{{"source_bundle_identifier", sourceBundleIdentifier}};
    std::optional<std::string> token;
    try {
        token = dependencies_.idTokenProvider->idToken(sourceBundleIdentifier);
    } catch (...) {
        const auto error = toError(std::current_exception());
        dependencies_.log.error("IDTokenExchangeService: Failed to get token from bundle",
                                {.error = error, .attributes = attributes}, exchangeSite(0, "getIDToken(sourceBundleIdentifier:)"));
        countFailure("failed_to_read_id_token", error.get(), sourceBundleIdentifier);
        return std::nullopt;
    }
    if (!token) {
        dependencies_.log.warn("IDTokenExchangeService: No ID token available", {.attributes = attributes},
                               exchangeSite(0, "getIDToken(sourceBundleIdentifier:)"));
        countFailure("missing_id_token", nullptr, sourceBundleIdentifier);
    }
    return token;
}

// Returns the user ID or throws. The bundle identifier is taken by value so that it lives in the
// coroutine frame across the suspensions.
Async<std::string> DefaultIDTokenExchangeService::authenticateUsingIDTokenExchangeIfNeeded(
    std::string sourceBundleIdentifier) {
    co_await MainExecutor::shared().hop();
    const auto& log = dependencies_.log;
    const auto& auth = dependencies_.auth;
    const auto site = exchangeSite(0, "authenticateUsingIDTokenExchangeIfNeeded(sourceBundleIdentifier:)");
    const auto state = auth->authState();
    if (state && state->isLoggedIn()) {
        log.info("IDTokenExchangeService: Already logged in", {}, site);
        log.count("id_token_exchange.skipped", 1, kNamespace, {.tags = {{"reason", "already_logged_in"}}}, site);
        auto userID = auth->authType()->userID();
        if (!userID) throwAuthError(AuthError::Case::missingUserID);
        co_return *userID;
    }
    auto idToken = getIDToken(sourceBundleIdentifier);
    // Thrown outside the try below, because getIDToken has already counted this failure and it
    // must not be counted a second time.
    if (!idToken) throwAuthError(AuthError::Case::missingRefreshToken);
    log.count("id_token_exchange.request_started", 1, kNamespace, {}, site);

    // C++ does not allow co_await inside a catch handler, so the error is kept here and dealt with
    // after the hop that follows the try block.
    ErrorPtr failure;
    std::optional<std::string> userID;
    try {
        // Without an environment provider the exchange runs against production.
        const auto environment = dependencies_.backendEnvironmentProvider
                                     ? dependencies_.backendEnvironmentProvider->backendEnvironment()
                                     : BackendEnvironment::production;
        auto url = dependencies_.tokenURL(environment);
        auto request = IDTokenExchangeRequest::make(std::move(*idToken));
        auto response = co_await dependencies_.tokenExchangeAPI->exchangeIDToken(std::move(request), std::move(url));
        // The exchange may resume on another executor, so control returns to the main one before
        // Auth is used again.
        co_await MainExecutor::shared().hop();
        // The response gives a lifetime in seconds, while the credentials hold a point in time:
        // 3600 becomes now plus one hour.
        identity::Credentials credentials{
            .accessToken = std::move(response.accessToken),
            .tokenType = std::move(response.tokenType),
            .idToken = std::move(response.idToken),
            .refreshToken = std::move(response.refreshToken),
            .expiresIn = dependencies_.now() + std::chrono::duration<double>(static_cast<double>(response.expiresIn)),
            .scope = std::nullopt,
        };
        co_await auth->storeCredentials(std::move(credentials));
        co_await MainExecutor::shared().hop();
        log.info("IDTokenExchangeService: Token exchange succeeded", {}, site);
        log.count("id_token_exchange.succeeded", 1, kNamespace, {}, site);
        // Read after storing, because the user ID belongs to the credentials just saved. If it is
        // missing, the throw lands in the catch below and is logged and counted like a failed
        // exchange, although the credentials are already stored.
        userID = auth->authType()->userID();
        if (!userID) throwAuthError(AuthError::Case::missingUserID);
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await MainExecutor::shared().hop();
    if (failure) {
        log.error("IDTokenExchangeService: Token exchange or store credentials failed",
                  {.error = failure, .attributes = LogAttributes{{"source_bundle_identifier", sourceBundleIdentifier}}},
                  site);
        countFailure("token_exchange_or_store_credentials_failed", failure.get(), sourceBundleIdentifier);
        failure->raise();
    }
    // Has a value here: an empty ID throws inside the try, and that failure has been raised just
    // above.
    co_return *userID;
}

}  // namespace nvk
