/*
 * Keeps one session with the identity service: it stores, renews, publishes and revokes the
 * credentials, mostly on a serial executor of its own. token() first tries the token already
 * published and otherwise asks the credentials manager, which may renew; renewCredentials() forces
 * a renewal that concurrent callers share. Both publish through updateAuthState(), while lost
 * credentials and logouts end in credentialsGone(). signOuts_ ties these paths together: a logout
 * or a clear raises it, and work that was suspended meanwhile compares it with its earlier reading
 * and throws CancellationError instead of publishing. The URL session has to be configured before
 * the first call that builds the identity client.
 */
#include "nvk/Auth0Auth.h"

#include "nvk/Analytics.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthLog.h"
#include "nvk/CredentialsStorage.h"
#include "nvk/DesktopWebAuth.h"
#include "nvk/IdentityErrors.h"
#include "nvk/LogoutActionAnalytics.h"
#include "nvk/MainExecutor.h"
#include "nvk/URLSession.h"

#include <unicode/locid.h>

#include <cstdlib>

namespace nvk {

namespace {

using ManagerCode = identity::CredentialsManagerError::Code;
// Used by the fast path and by the manager's lookup in token(), so that both agree on which stored
// token is still good enough to hand out.
constexpr double kMinimumTokenLifetime = 60;

LogCallSite auth0AuthSite(int line, const char* function) { return LogCallSite("Auth/Auth0Auth", line, function); }

OSAllocatedUnfairLock<std::shared_ptr<URLSession>>& configuredURLSession() {
    // Allocated and never deleted, so it stays usable while other statics are destroyed at exit.
    // It is one slot for the whole process, shared by all instances.
    static auto* session = new OSAllocatedUnfairLock<std::shared_ptr<URLSession>>(nullptr);
    return *session;
}

// Gives the error_type tag for the counter in log(). Codes without a case of their own share
// "unknown".
std::string errorTypeTag(ManagerCode code) {
    switch (code) {
        case ManagerCode::noCredentials: return "token_no_credentials";
        case ManagerCode::noRefreshToken: return "token_no_refresh_token";
        case ManagerCode::renewFailed: return "token_renew_failed";
        case ManagerCode::storeFailed: return "token_store_failed";
        case ManagerCode::revokeFailed: return "token_revoke_failed";
        case ManagerCode::biometricsFailed: return "token_biometrics_failed";
        case ManagerCode::largeMinTTL: return "token_large_min_ttl";
        default: return "unknown";
    }
}

// The identity client's description of an error: its message, then its
// cause's.
std::string identityDescription(const Error& error) {
    std::string text = error.description();
    // Follows one level of cause: message "A" with cause "B" gives "A: B", and a cause of B is not
    // shown.
    if (const auto& cause = error.underlying()) text += ": " + cause->description();
    return text;
}

// Extra running time in the background: no application object on this
// desktop grants it (the wrapper of the platform UI utilities takes the
// same path without one), so the renewal is awaited as it is.
template <class T>
Async<T> backgroundTaskIfAvailable(Async<T> work) {
    co_return co_await std::move(work);
}

}  // namespace

const std::pair<std::string, std::string>& deviceIDHeader() {
    // Built on the first call and kept for the life of the process, so the device identifier is
    // read once.
    static const auto* header =
        new std::pair<std::string, std::string>("NVK-Device-Id", AppGroupSharedData::shared()->deviceId().rawValue);
    return *header;
}

IdentityServiceConfiguration IdentityServiceConfiguration::fromBuild() {
    // ID tokens name the identity host's URL with its trailing "/".
    auto issuer = Constants::Auth::issuer();
    if (issuer.empty() || issuer.back() != '/') issuer += '/';
    return {
        .clientID = Constants::Auth::clientID(),
        .domainURL = *URL::parse("https://" + Constants::Auth::identityHost()),
        .authorizeURL = Constants::Auth::authorizeURL(),
        .issuer = std::move(issuer),
        .currentRegion = []() -> std::optional<std::string> {
            // Evaluated on each call, so a changed default locale is noticed. A locale without a
            // country, such as "en", yields none, while "en_US" yields "US".
            const char* country = icu::Locale::getDefault().getCountry();
            if (!country || !*country) return std::nullopt;
            return std::string(country);
        },
    };
}

std::shared_ptr<Auth0Auth> Auth0Auth::make(Options options) { return std::make_shared<Auth0Auth>(std::move(options)); }

// Only takes over the options: an absent verification becomes a no-op so that callers need no null
// check. The storage, client and manager are built on first use, since the manager's renewal check
// needs weak_from_this(), which works only once a shared_ptr owns the object.
Auth0Auth::Auth0Auth(Options options)
    : executor_(SerialExecutor::make("com.norvik.chat.Auth0Auth")),
      allowsAutoTokenRefreshing_(options.allowsAutoTokenRefreshing),
      userID_(std::move(options.userID)),
      credentialsVerification_(options.credentialsVerification
                                   ? std::move(options.credentialsVerification)
                                   : [](const identity::Credentials&, const std::optional<std::string>&) {}),
      credentialsStoreKey_(std::move(options.credentialsStoreKey)),
      overrideCredentialsStorage_(std::move(options.overrideCredentialsStorage)),
      configuration_(options.configuration ? std::move(*options.configuration)
                                           : IdentityServiceConfiguration::fromBuild()) {}

AnyPublisher<std::optional<AuthState>, Never> Auth0Auth::authStatePublisher() const {
    return authState_.projectedValue();
}

std::string Auth0Auth::authSessionLoggingID() const { return authSessionLoggingID_.value().uuidString(); }

std::optional<std::string> Auth0Auth::userID() const { return userID_.value(); }

void Auth0Auth::setUserID(std::optional<std::string> userID) {
    // Overwrites whatever is there, unlike the places that learn the ID from a token, which fill
    // it only when it is empty.
    userID_.withLock([&](auto& stored) { stored = std::move(userID); });
}

void Auth0Auth::setOnLogoutPerform(LogoutHandler handler) {
    onLogoutPerform_.withLock([&](auto& stored) { stored = std::move(handler); });
}

void Auth0Auth::useURLSession(std::shared_ptr<URLSession> session) {
    // Reaches only instances that have not built their identity client yet, because
    // authentication() takes the session once and keeps that client.
    configuredURLSession().withLock([&](auto& stored) { stored = std::move(session); });
}

std::shared_ptr<URLSession> Auth0Auth::resolvedURLSession() {
    if (auto session = configuredURLSession().value()) return session;
    authLog().assertionFailure("URL Session should be configured prior to using this type", {},
                               auth0AuthSite(470, "resolvedURLSession()"));
    return URLSession::shared();
}

void Auth0Auth::useWebAuthProvider(std::optional<identity::WebAuthProvider> provider) {
    auto self = shared_from_this();
    // Returns before the provider is set: the assignment is queued on executor_, like the other
    // uses of this object's unlocked members. The task holds self, so the object outlives it.
    Task<void>(TaskOptions{.executor = executor_}, [self, provider = std::move(provider)]() -> Async<void> {
        self->webAuthProvider_ = provider;
        co_return;
    });
}

identity::Authentication& Auth0Auth::authentication() {
    // Built lazily and without a lock, so call this on executor_ only; two threads could otherwise
    // both find it empty.
    if (!authentication_) {
        authentication_.emplace(configuration_.clientID, configuration_.domainURL, resolvedURLSession());
        authentication_->logging(std::make_shared<Auth0Logger>());
    }
    return *authentication_;
}

identity::CredentialsManager& Auth0Auth::credentialsManager() {
    // Also for executor_ only. The manager is built on top of authentication(), so the first call
    // fixes the URL session, the storage and the store key together.
    if (!credentialsManager_) {
        storage_ = overrideCredentialsStorage_ ? overrideCredentialsStorage_ : makeCredentialsStorage();
        credentialsManager_.emplace(authentication(), credentialsStoreKey_, storage_, allowsAutoTokenRefreshing_);
        // Every renewal, whoever starts it, checks the new credentials
        // before they are stored.
        std::weak_ptr<Auth0Auth> weak = weak_from_this();
        // The manager is a member of this object, so a strong reference in its check would form a
        // cycle and neither would be freed.
        credentialsManager_->setRenewalCheck([weak](const identity::Credentials& credentials) {
            if (auto self = weak.lock()) self->credentialsVerification_(credentials, self->userID());
        });
        // Comes last on purpose: the release store pairs with the acquire load in
        // publishedValidToken(), so a thread that sees the pointer also sees the renewal check
        // installed. The optional must not be reset or filled again afterwards, or that pointer
        // would dangle.
        readyCredentialsManager_.store(&*credentialsManager_, std::memory_order_release);
    }
    return *credentialsManager_;
}

// The fast path of token(), callable off the executor. It answers only when the manager exists,
// the stored credentials live long enough and the published state carries the very same token.
// Right after storeCredentials() the stored token differs from the published one, so this gives
// none and the slow path publishes the new one.
std::optional<Token> Auth0Auth::publishedValidToken() const {
    auto* manager = readyCredentialsManager_.load(std::memory_order_acquire);
    if (!manager) return std::nullopt;
    auto credentials = manager->storedValid(kMinimumTokenLifetime);
    if (!credentials) return std::nullopt;
    Token token(*credentials);
    const auto published = authState_.wrappedValue();
    if (!published || published->tokenValue() != token) return std::nullopt;
    return token;
}

void Auth0Auth::updateAuthState(const AuthState& state) {
    const auto current = authState_.wrappedValue();
    // Equal states are not sent again, so subscribers are not woken when token() returns what they
    // already have.
    if (current && *current == state) return;
    if (auto token = state.tokenValue()) {
        // Looked at first to avoid decoding the token when the ID is known. The second test, under
        // the lock, keeps an ID that setUserID() stored in between.
        if (!userID()) {
            if (auto learned = token->userID()) {
                userID_.withLock([&](auto& stored) {
                    if (!stored) stored = learned->rawValue();
                });
            }
        }
    }
    // Published after the user ID is filled in, so a subscriber reacting to the sign-in can
    // already read it.
    authState_.setWrappedValue(state);
}

void Auth0Auth::credentialsGone() {
    // Cleared before the state is published, so nobody who sees the signed-out state still reads
    // the old user's ID.
    setUserID(std::nullopt);
    updateAuthState(AuthState::noToken());
}

// The counter uses a fixed call site, whereas the error line carries the caller's, so the log
// points to where the failure arose.
void Auth0Auth::log(const identity::CredentialsManagerError& error, const LogCallSite& site) {
    authLog().count("auth0.credentials_manager.error", 1, "auth0",
                    LogMetricOptions{.tags = {{"error_type", errorTypeTag(error.managerCode())}}},
                    auth0AuthSite(480, "log(_:file:line:function:)"));
    authLog().error("Encountered error from Auth0 credentials manager",
                    {.error = error.clone(), .attributes = LogAttributes{{"ios.auth0.error_description",
                                                                          identityDescription(error)}}},
                    site);
}

void Auth0Auth::track(AuthEvent event, EventProperties properties) const {
    // Replaces any value the caller passed under this key.
    properties.insert_or_assign("auth_session_logging_id", authSessionLoggingID());
    Analytics::track(event, {.properties = std::move(properties)},
                     SourceLocation("Auth/Auth0Auth", 0, "track(_:properties:)"));
}

Async<bool> Auth0Auth::hasSharedCredentials() { co_return false; }

Async<Token> Auth0Auth::token() {
    // Tried before the hop, so a valid token is returned without queuing behind other work on the
    // executor.
    if (auto published = publishedValidToken()) co_return std::move(*published);
    auto self = shared_from_this();
    co_await executor_->hop();
    // Read before the manager is asked, so any logout from here on shows up as a different count.
    const auto signOuts = signOuts_.load();
    ErrorPtr failure;
    try {
        // The device identifier goes with a renewal this starts, which
        // renewCredentials() may join.
        identity::Headers headers{deviceIDHeader()};
        auto credentials = co_await credentialsManager().credentials(std::nullopt, kMinimumTokenLifetime, {},
                                                                     std::move(headers));
        co_await executor_->hop();
        // A logout while this waited: the answer belongs to the person who
        // left, and the state stays as the logout set it.
        if (signOuts_.load() != signOuts) throw CancellationError();
        Token token(credentials);
        updateAuthState(AuthState::token(token));
        co_return token;
    } catch (...) {
        // Kept in a variable because C++ forbids co_await inside a catch handler, and the hop back
        // to the executor has to come before the failure is handled.
        failure = toError(std::current_exception());
    }
    co_await executor_->hop();
    // Checked again for failures, since a logout can itself make the request fail. Going on would
    // let raiseTokenFailure() clear the state, perhaps that of someone who has signed in since.
    if (signOuts_.load() != signOuts) throw CancellationError();
    raiseTokenFailure(failure);
}

// Always leaves by throwing. Missing credentials become an AuthError, failed renewals and stores
// keep their own error, and all three publish the signed-out state first. Other manager codes,
// such as largeMinTTL, and errors from elsewhere are rethrown with the session left as it is.
void Auth0Auth::raiseTokenFailure(const ErrorPtr& failure) {
    if (const auto* managerError = dynamic_cast<const identity::CredentialsManagerError*>(failure.get())) {
        log(*managerError, auth0AuthSite(200, "token()"));
        switch (managerError->managerCode()) {
            case ManagerCode::noCredentials:
                credentialsGone();
                throwAuthError(AuthError::Case::noValidCredentialsFound);
            case ManagerCode::renewFailed:
            case ManagerCode::storeFailed:
                credentialsGone();
                break;
            default:
                break;
        }
    }
    failure->raise();
    std::abort();  // raise() never returns
}

Async<void> Auth0Auth::storeCredentials(identity::Credentials credentials) {
    auto self = shared_from_this();
    co_await executor_->hop();
    // Runs before the store, so a verification that throws leaves the stored credentials
    // untouched. Nothing is published here; that is left to the token() call that follows in the
    // callers.
    credentialsVerification_(credentials, userID());
    if (!credentialsManager().store(credentials)) throwAuthError(AuthError::Case::couldNotSaveCredentials);
    if (!userID()) {
        // A token without a readable identity is still stored; the user ID then just stays unset.
        if (auto identity = accessTokenIdentity(credentials); identity && identity->userID) {
            userID_.withLock([&](auto& stored) {
                if (!stored) stored = identity->userID;
            });
        }
    }
}

Async<Token> Auth0Auth::updateCurrentSession(identity::Credentials credentials,
                                             std::optional<EventProperties> loginSuccessProperties) {
    auto self = shared_from_this();
    co_await executor_->hop();
    co_await storeCredentials(std::move(credentials));
    // Written with self-> because the variable being declared already hides the member token() in
    // its own initializer. The call also publishes the credentials just stored, so the success
    // event below is tracked only once the session is usable.
    auto token = co_await self->token();
    co_await executor_->hop();
    auto properties = loginSuccessProperties.value_or(EventProperties{});
    // Set last, so it wins over a value of the same key in the caller's properties.
    properties.insert_or_assign("update_current_session", true);
    track(AuthEvent::loginSuccess, std::move(properties));
    co_return token;
}

Async<void> Auth0Auth::clearCredentials() {
    auto self = shared_from_this();
    co_await executor_->hop();
    // Raised before the credentials go, so a token() or renewal still waiting finds the change
    // when it resumes. Unlike logOut(), this path runs no logout handler, revokes nothing and
    // tracks no event.
    signOuts_.fetch_add(1);
    (void)credentialsManager().clear();
    credentialsGone();
}

Async<Token> Auth0Auth::renewCredentials() {
    auto self = shared_from_this();
    auto& main = MainExecutor::shared();
    // The main executor serves as the lock for authCredentialRenewTask_. Nothing suspends between
    // the test below and the assignment of the new task, so two callers cannot both start a
    // renewal.
    co_await main.hop();
    if (authCredentialRenewTask_) {
        // Joins the renewal in flight; its creator empties the slot.
        auto inFlight = *authCredentialRenewTask_;
        co_return co_await inFlight.value();
    }
    Task<Token> task(TaskOptions{.name = "Auth0Auth.renewCredentials"},
                     [self]() -> Async<Token> { return self->performCredentialRenewal(); });
    authCredentialRenewTask_ = task;
    ErrorPtr failure;
    std::optional<Token> token;
    try {
        token.emplace(co_await task.value());
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await main.hop();
    // Emptied after failure as well as success; a failed task left here would hand its old error
    // to each later caller.
    authCredentialRenewTask_.reset();
    if (failure) failure->raise();
    co_return std::move(*token);
}

// Runs one renewal, turns the manager's errors into those callers expect, and signs the user out
// when the refresh token is no longer accepted.
Async<Token> Auth0Auth::performCredentialRenewal() {
    auto self = shared_from_this();
    co_await executor_->hop();
    const auto signOuts = signOuts_.load();
    // Captures nothing and takes its inputs as parameters: a coroutine copies parameters into its
    // frame, but captures stay in the lambda object, which may be gone when it resumes.
    auto body = [](std::shared_ptr<Auth0Auth> actor, std::uint64_t signOutsAtStart) -> Async<Token> {
        co_await actor->executor_->hop();
        auto& manager = actor->credentialsManager();
        auto current = manager.stored();
        if (!current) throw identity::CredentialsManagerError(ManagerCode::noCredentials);
        // An empty refresh token counts as missing, so no request is sent that could not succeed.
        if (!current->refreshToken || current->refreshToken->empty()) {
            throwAuthError(AuthError::Case::missingRefreshToken);
        }
        ErrorPtr failure;
        std::optional<identity::Credentials> renewed;
        try {
            // Joins a renewal that token() started, or starts the one
            // token() callers will join.
            identity::Headers headers{deviceIDHeader()};
            renewed.emplace(co_await manager.renew({}, std::move(headers)));
        } catch (...) {
            failure = toError(std::current_exception());
        }
        co_await actor->executor_->hop();
        // Logged out while the grant ran: nothing of it is published.
        if (actor->signOuts_.load() != signOutsAtStart) throw CancellationError();
        if (failure) {
            if (const auto* managerError = dynamic_cast<const identity::CredentialsManagerError*>(failure.get())) {
                switch (managerError->managerCode()) {
                    // Unwrapping matters to the caller below, where renewalErrorKind() judges the
                    // raised error. Without a cause the manager's own error is raised.
                    case ManagerCode::renewFailed:
                        // The grant's own error, as the service answered.
                        if (managerError->cause()) managerError->cause()->raise();
                        break;
                    case ManagerCode::noRefreshToken:
                        throwAuthError(AuthError::Case::missingRefreshToken);
                    case ManagerCode::storeFailed:
                        throwAuthError(AuthError::Case::couldNotSaveCredentials);
                    default:
                        break;
                }
            }
            failure->raise();
        }
        Token token(*renewed);
        actor->updateAuthState(AuthState::token(token));
        co_return token;
    };
    ErrorPtr failure;
    std::optional<Token> token;
    try {
        token.emplace(co_await backgroundTaskIfAvailable(body(self, signOuts)));
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await executor_->hop();
    if (!failure) co_return std::move(*token);
    // Already signed out since the renewal began: no second logout.
    if (signOuts_.load() != signOuts) throw CancellationError();
    // Only this kind ends the session; other failures are rethrown with the user still signed in.
    if (renewalErrorKind(*failure) == RenewalErrorKind::refreshTokenInvalid) {
        LogoutRequest forced{.type = protobuf_analytics_events::v1::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT,
                             .location = protobuf_analytics_events::v1::ACCESS_LOGOUT_ACTION_LOCATION_UNSPECIFIED,
                             .reason = protobuf_analytics_events::v1::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE,
                             .reasonV2 = std::nullopt,
                             .shouldTrackLogoutAction = true};
        // Awaited before the error is raised, so the caller sees the failure after the signed-out
        // state is published. The renewal task is still in its slot here, so a logout task must
        // not await renewCredentials(): it would join the task that is waiting for it.
        co_await logOut(std::move(forced));
    }
    failure->raise();
}

// The order matters: the handler runs while the credentials still exist, so its tasks can make
// signed requests; then come the events, the raised count, the revocation and finally the
// signed-out state.
Async<void> Auth0Auth::logOut(LogoutRequest request) {
    auto self = shared_from_this();
    co_await executor_->hop();
    const auto site = auth0AuthSite(400, "logOut(type:location:reason:reasonV2:shouldTrackLogoutAction:)");
    // A copy is taken out of the lock, so the handler may run long, or set a new handler, without
    // blocking anyone.
    if (auto handler = onLogoutPerform_.value()) {
        // The handler's failure does not stop the logout: it is logged, and
        // the credentials are still revoked and cleared.
        ErrorPtr handlerFailure;
        try {
            co_await handler();
        } catch (...) {
            handlerFailure = toError(std::current_exception());
        }
        // The handler may finish on another executor, and the members used below belong to this
        // one.
        co_await executor_->hop();
        if (handlerFailure) authLog().error("Log out tasks failed", {.error = handlerFailure}, site);
    } else {
        authLog().assertionFailure("`onLogoutPerform` should not be `nil` when `logout` is called", {}, site);
    }
    track(AuthEvent::logout, {});
    if (request.shouldTrackLogoutAction) {
        trackLogoutAction(request.type, request.location, request.reason, request.reasonV2);
    }
    // From here the person is leaving: a renewal that answers later
    // publishes nothing (the credentials manager drops its answer too).
    signOuts_.fetch_add(1);
    ErrorPtr failure;
    try {
        identity::Headers headers{deviceIDHeader()};
        co_await credentialsManager().revoke(std::move(headers));
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await executor_->hop();
    // A failed revocation, for example without a network, still removes the credentials locally
    // and does not reach the caller: the logout completes.
    if (failure) {
        (void)credentialsManager().clear();
        authLog().error("Failed to revoke credentials on logout", {.error = failure}, site);
    }
    credentialsGone();
}

bool Auth0Auth::handleRedirectDeepLink(const URL& url) {
    authLog().info("Received redirect deep link; forwarding it to the web authentication", {},
                   auth0AuthSite(460, "handleRedirectDeepLink(_:)"));
    // The prefix selects the free function; the plain name would call this method again without
    // end.
    return nvk::handleRedirectDeepLink(url);
}

}  // namespace nvk
