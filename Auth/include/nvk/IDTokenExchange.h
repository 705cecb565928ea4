#pragma once
// Signing in with a sibling application's sign-in: its ID token is read
// from the keychain group the maker's applications share, exchanged at the
// identity service's token endpoint (OAuth 2.0 token exchange) and the
// credentials handed to the facade. The answer is the signed-in user.
//
// Counters ("id_token_exchange.skipped", ".request_started", ".succeeded",
// ".failed") and messages ("IDTokenExchangeService: ...") go through the
// service's log; failures carry "reason", "error.type", "error.domain" and
// "error.code" tags. Main executor.

#include "nvk/Auth.h"
#include "nvk/BackendEnvironment.h"
#include "nvk/Codable.h"
#include "nvk/Keychain.h"
#include "nvk/Log.h"
#include "nvk/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

// Coded with camelCase keys; the API encoder writes them in snake case.
struct IDTokenExchangeRequest {
    std::string grantType = "urn:ietf:params:oauth:grant-type:token-exchange";
    std::string clientId;
    std::string subjectTokenType = "urn:authapi:id-token";
    std::string subjectToken;
    std::string scope;

    // For the build's client and scope.
    static IDTokenExchangeRequest make(std::string idToken);
    void encode(Encoder& encoder) const;
    friend bool operator==(const IDTokenExchangeRequest&, const IDTokenExchangeRequest&) = default;
};

struct IDTokenExchangeResponse {
    std::string accessToken;
    std::string tokenType;
    std::int64_t expiresIn = 0;
    std::string idToken;
    std::optional<std::string> refreshToken;

    static IDTokenExchangeResponse decode(Decoder& decoder);
    friend bool operator==(const IDTokenExchangeResponse&, const IDTokenExchangeResponse&) = default;
};

// Performs the exchange request; the unauthenticated API client adopts it.
class IDTokenExchangeServiceAPI {
public:
    virtual ~IDTokenExchangeServiceAPI() = default;
    virtual Async<IDTokenExchangeResponse> exchangeIDToken(IDTokenExchangeRequest request, URL url) = 0;
};

class IDTokenProviding {
public:
    virtual ~IDTokenProviding() = default;
    // Throws what the keychain read throws.
    virtual std::optional<std::string> idToken(const std::string& sourceBundleIdentifier) = 0;
};

class IDTokenExchangeService {
public:
    virtual ~IDTokenExchangeService() = default;
    virtual Async<std::string> authenticateUsingIDTokenExchangeIfNeeded(std::string sourceBundleIdentifier) = 0;
};

// The sibling's credentials: service "<bundle identifier>.auth" in the
// shared access group, key "UserAccessTokenKey", stored as the credentials
// JSON (a form that does not read gives no token).
class DefaultQuorRELIDTokenProvider final : public IDTokenProviding {
public:
    explicit DefaultQuorRELIDTokenProvider(std::shared_ptr<KeychainBackend> backend = nullptr)
        : backend_(std::move(backend)) {}
    std::optional<std::string> idToken(const std::string& sourceBundleIdentifier) override;
    Keychain keychain(const std::string& sourceBundleIdentifier) const;

private:
    std::shared_ptr<KeychainBackend> backend_;
};

class DefaultIDTokenExchangeService final : public IDTokenExchangeService {
public:
    struct Dependencies {
        std::shared_ptr<Auth> auth;
        std::shared_ptr<const BackendEnvironmentProviding> backendEnvironmentProvider;
        std::shared_ptr<IDTokenProviding> idTokenProvider;
        Log log;
        std::shared_ptr<IDTokenExchangeServiceAPI> tokenExchangeAPI;
        // The token endpoint of an environment (the build's identity host).
        std::function<URL(BackendEnvironment)> tokenURL{};
        // When the answer was handled (dates the expiry).
        std::function<Date()> now{};
    };

    explicit DefaultIDTokenExchangeService(Dependencies dependencies);

    Async<std::string> authenticateUsingIDTokenExchangeIfNeeded(std::string sourceBundleIdentifier) override;

private:
    std::optional<std::string> getIDToken(const std::string& sourceBundleIdentifier);
    void countFailure(const std::string& reason, const Error* error, const std::string& sourceBundleIdentifier) const;

    Dependencies dependencies_;
};

}  // namespace nvk
