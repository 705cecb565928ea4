#pragma once
// The sign-in back-end: an actor on its own serial executor that owns the
// identity client's credentials manager, publishes the sign-in state, hands
// out access tokens that live at least 60 s more, renews them with one
// renewal in flight, signs in through the web (login), and clears and
// revokes credentials at logout.
//
// One refresh in flight per set of credentials: the credentials manager
// renews at most once at a time, and both the renewal it starts inside
// token() and renewCredentials() go through it, so every caller that
// arrives while a refresh-token grant runs gets that grant's outcome. On
// top, renewCredentials() keeps its own main-executor slot, so callers of
// the facade share one renewal task. Both send "NVK-Device-Id".
//
// A logout ends every renewal in flight: token() and renewCredentials()
// callers waiting on it get a CancellationError, and nothing of the late
// answer is stored or published, so the state stays logged out. logOut()
// never throws: a logout handler that fails is logged ("Log out tasks
// failed"), and the credentials are still revoked (deleted locally when the
// revoke fails) and the state still ends noToken.
//
// The user identifier is learned from the first stored or published
// credentials and forgotten whenever the credentials go (logout,
// clearCredentials(), token() ending in noToken), so the next person's
// credentials name the next person.
//
// Threads: token(), storeCredentials(), updateCurrentSession(),
// clearCredentials(), hasSharedCredentials() and logOut() run on the
// actor's executor, except that token() answers valid credentials that are
// already the published state without the hop (a read, nothing changes);
// renewCredentials() on the main executor; login() and the readers on any
// thread. The state is delivered on the main executor.

#include "nvk/AuthError.h"
#include "nvk/AuthorizeParameters.h"
#include "nvk/AuthType.h"
#include "nvk/IdentityAuthentication.h"
#include "nvk/IdentityCredentialsManager.h"
#include "nvk/IdentityErrors.h"
#include "nvk/IdentityWebAuth.h"
#include "nvk/Log.h"
#include "nvk/MainActorPublished.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nvk {

class URLSession;

// ("NVK-Device-Id", the app-group device identifier), made on first use.
const std::pair<std::string, std::string>& deviceIDHeader();

// Where the identity service is; the build's values by default (tests
// point it at a local service).
struct IdentityServiceConfiguration {
    std::string clientID;
    // "https://" and the identity host.
    URL domainURL;
    URL authorizeURL;
    std::string issuer;
    // The current locale's region identifier (none without one).
    std::function<std::optional<std::string>()> currentRegion;

    static IdentityServiceConfiguration fromBuild();
};

// Checks credentials before they are stored (with the user identifier
// known then); throws to refuse them. Any thread.
using CredentialsVerification =
    std::function<void(const identity::Credentials& credentials, const std::optional<std::string>& userID)>;

class Auth0Auth final : public AuthType, public std::enable_shared_from_this<Auth0Auth> {
public:
    struct Options {
        std::optional<std::string> userID{};
        std::string credentialsStoreKey = "UserAccessTokenKey";
        // Accepts everything when absent.
        CredentialsVerification credentialsVerification{};
        // The app-group keychain ("auth") when absent.
        std::shared_ptr<identity::CredentialsStorage> overrideCredentialsStorage{};
        bool allowsAutoTokenRefreshing = true;
        std::optional<IdentityServiceConfiguration> configuration{};
    };

    static std::shared_ptr<Auth0Auth> make(Options options);

    // AuthType
    AnyPublisher<std::optional<AuthState>, Never> authStatePublisher() const override;
    std::string authSessionLoggingID() const override;
    std::optional<std::string> userID() const override;
    Async<void> storeCredentials(identity::Credentials credentials) override;
    Async<bool> hasSharedCredentials() override;
    Async<Token> token() override;
    Async<LoginResult> login(LoginRequest request) override;
    Async<Token> updateCurrentSession(identity::Credentials credentials,
                                      std::optional<EventProperties> loginSuccessProperties) override;
    void setOnLogoutPerform(LogoutHandler handler) override;
    Async<void> logOut(LogoutRequest request) override;
    Async<void> clearCredentials() override;
    Async<Token> renewCredentials() override;
    bool handleRedirectDeepLink(const URL& url) override;

    // The current published state (any thread).
    std::optional<AuthState> authState() const { return authState_.wrappedValue(); }
    void setUserID(std::optional<std::string> userID);

    // The URL session of every instance's identity client (process-wide).
    static void useURLSession(std::shared_ptr<URLSession> session);
    static std::shared_ptr<URLSession> resolvedURLSession();
    // Sets the user agent of web sign-ins (asynchronously, on the actor);
    // none: the desktop's default browser.
    void useWebAuthProvider(std::optional<identity::WebAuthProvider> provider);

    const std::shared_ptr<SerialExecutor>& executor() const { return executor_; }
    const IdentityServiceConfiguration& configuration() const { return configuration_; }

    // Counts and logs a credentials-manager error.
    static void log(const identity::CredentialsManagerError& error, const LogCallSite& site);
    // Adds "auth_session_logging_id" and tracks.
    void track(AuthEvent event, EventProperties properties) const;

    // The actor's identity-client objects, made on first use (actor only).
    identity::Authentication& authentication();
    identity::CredentialsManager& credentialsManager();

    // Web sign-in pieces (tables of the web sign-in).
    struct LoginErrorRecord {
        std::string code;
        std::string domain;
        std::string text;
    };
    static LoginErrorRecord loginErrorRecord(const Error& error);
    static std::string webAuthErrorCodeName(const identity::WebAuthError& error);
    static AuthError authError(const identity::WebAuthError& error);
    static bool includesEmail(std::string_view text);
    static bool includesAppleProxyEmail(std::string_view text);
    // The last "_"-separated piece of a region identifier; none when empty.
    static std::optional<std::string> countryCode(const std::optional<std::string>& regionIdentifier);
    // The extra authorize parameters of a sign-in.
    AuthorizeParameters loginParameters(const LoginRequest& request, bool useHydraFlow) const;

    explicit Auth0Auth(Options options);

private:
    void updateAuthState(const AuthState& state);
    // token() without the actor: the valid stored token when it is already
    // the published state (nothing would change); none otherwise.
    std::optional<Token> publishedValidToken() const;
    // The credentials went: forget the user and publish noToken.
    void credentialsGone();
    // Counts and logs a failure of token(), updates the state, rethrows.
    [[noreturn]] void raiseTokenFailure(const ErrorPtr& failure);
    Async<Token> performCredentialRenewal();
    Async<identity::Credentials> performWebAuthentication(LoginRequest request, bool useHydraFlow);
    void recordLoginError(const Error& error, const LoginRequest& request) const;
    void recordLoginUserCancellationError(const Error& error, const LoginRequest& request,
                                          bool isNativeAppleSignIn) const;
    void trackFlowSuccess(std::optional<protobuf_analytics_events::v1::AccessFlowType> flowType,
                          std::optional<protobuf_analytics_events::v1::AccessFlowConnectionType> connectionType) const;

    std::shared_ptr<SerialExecutor> executor_;
    MainActorPublished<std::optional<AuthState>> authState_{std::nullopt, true};
    bool allowsAutoTokenRefreshing_;
    OSAllocatedUnfairLock<LogoutHandler> onLogoutPerform_{LogoutHandler{}};
    OSAllocatedUnfairLock<UUID> authSessionLoggingID_{UUID()};
    OSAllocatedUnfairLock<std::optional<std::string>> userID_;
    CredentialsVerification credentialsVerification_;
    std::string credentialsStoreKey_;
    std::shared_ptr<identity::CredentialsStorage> overrideCredentialsStorage_;
    IdentityServiceConfiguration configuration_;
    // Main executor only.
    std::optional<Task<Token>> authCredentialRenewTask_;
    // Actor only.
    std::optional<identity::WebAuthProvider> webAuthProvider_;
    std::optional<identity::Authentication> authentication_;
    std::optional<identity::CredentialsManager> credentialsManager_;
    // credentialsManager_ once made, for the read-only path of token().
    std::atomic<identity::CredentialsManager*> readyCredentialsManager_{nullptr};
    std::shared_ptr<identity::CredentialsStorage> storage_;
    // Moves on when a logout begins revoking and at clearCredentials():
    // token() and a renewal publish their answer only when it has not
    // moved since they began.
    std::atomic<std::uint64_t> signOuts_{0};
};

}  // namespace nvk
