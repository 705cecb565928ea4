/*
 * Gives callers a main-thread front to an AuthType: it mirrors the state that object publishes and
 * forwards sign-in, renewal and logout calls to it. make() wires both directions: states flow in
 * through a subscription, and the back-end calls runLogoutTasks() through a handler while it logs
 * out. Both links hold a weak reference, so neither keeps the Auth alive. The forwarding
 * coroutines hop to the main executor before the call and again after it, because the back-end may
 * resume them elsewhere. The claim readers at the end decode the mirrored state's access token
 * anew on each call.
 */
#include "nvk/Auth.h"

#include "nvk/AnyCancellable.h"
#include "nvk/AuthError.h"
#include "nvk/AuthLog.h"
#include "nvk/AwaitFirstValue.h"
#include "nvk/Clocks.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"
#include "nvk/TaskGroup.h"

namespace nvk {

namespace {

LogCallSite authSite(int line, const char* function) { return LogCallSite("Auth/Auth", line, function); }

// Values of a publisher until the time-out ends them.
template <class Accept>
Async<std::optional<AuthState>> firstAccepted(AnyPublisher<std::optional<AuthState>, Never> publisher,
                                              Duration interval, Accept accept) {
    auto iterator = values(timeout(std::move(publisher), interval, awaitFirstValueTimeoutExecutor())).makeAsyncIterator();
    while (auto element = co_await iterator.next()) {
        // None is also the answer when the sequence ends, so accept must refuse an empty state;
        // otherwise a match could not be told from a time-out.
        if (accept(*element)) co_return std::move(*element);
    }
    co_return std::nullopt;
}

}  // namespace

// Wiring happens here and not in the constructor, because a weak reference can only be taken once
// a shared_ptr owns the object.
std::shared_ptr<Auth> Auth::make(std::shared_ptr<AuthType> authType) {
    auto auth = std::make_shared<Auth>(std::move(authType));
    std::weak_ptr<Auth> weak = auth;
    auth->subscription_ = std::make_unique<AnyCancellable>(
        sink(auth->authType_->authStatePublisher(), [weak](const std::optional<AuthState>& state) {
            if (!MainExecutor::isMainThread()) {
                authLog().assertionFailure("Auth state delivered off the main thread", {},
                                           authSite(60, "init(authType:)"));
            }
            // A state that arrives after the Auth is gone is dropped.
            if (auto self = weak.lock()) self->authState_.send(state);
        }));
    auth->authType_->setOnLogoutPerform([weak]() -> Async<void> {
        auto self = weak.lock();
        if (!self) {
            authLog().assertionFailure("`Auth` is missing when `Auth0Auth` tries to run logout tasks", {},
                                       authSite(70, "init(authType:)"));
            // Returning normally lets the back-end go on with its logout without any tasks.
            co_return;
        }
        co_await self->runLogoutTasks();
    });
    return auth;
}

Auth::Auth(std::shared_ptr<AuthType> authType) : authType_(std::move(authType)) {}

Auth::~Auth() {
    if (subscription_) subscription_->cancel();
}

AnyPublisher<std::optional<AuthState>, Never> Auth::authStatePublisher() const {
    return eraseToAnyPublisher(authState_);
}

Async<AuthState> Auth::waitForAuthState(Duration timeout) {
    // Keeps the object alive across the suspensions below, as the coroutine frame itself holds
    // only a raw this. The object must be owned by a shared_ptr, or this call throws.
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // A state that is already known, signed out included, is returned at once and no time-out is
    // started.
    if (auto current = authState_.value()) co_return *current;
    auto found = co_await firstAccepted(authStatePublisher(), timeout,
                                        [](const std::optional<AuthState>& state) { return state.has_value(); });
    if (!found) detail::throwTimeoutOrCancellation();
    co_return std::move(*found);
}

Async<void> Auth::waitForSignIn(Duration timeout) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // Stricter than waitForAuthState(): a known signed-out state does not end the wait, which goes
    // on until a state with a token arrives.
    const auto signedIn = [](const std::optional<AuthState>& state) { return state && state->isLoggedIn(); };
    if (signedIn(authState_.value())) co_return;
    auto found = co_await firstAccepted(authStatePublisher(), timeout, signedIn);
    if (!found) detail::throwTimeoutOrCancellation();
}

Async<AuthUsageMethod> Auth::token() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    auto token = co_await authType_->token();
    co_await MainExecutor::shared().hop();
    co_return AuthUsageMethod{std::move(token)};
}

Async<Token> Auth::renewCredentials() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    auto token = co_await authType_->renewCredentials();
    co_await MainExecutor::shared().hop();
    co_return token;
}

Async<void> Auth::storeCredentials(identity::Credentials credentials) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // Storing alone need not publish anything; the token() call after it makes the back-end read
    // the credentials back and publish the signed-in state. If that call fails, this method fails
    // although the store has succeeded.
    co_await authType_->storeCredentials(std::move(credentials));
    (void)co_await authType_->token();
    co_await MainExecutor::shared().hop();
}

Async<void> Auth::updateCurrentSession(identity::Credentials credentials) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    (void)co_await authType_->updateCurrentSession(std::move(credentials), std::nullopt);
    co_await MainExecutor::shared().hop();
}

Async<LoginResult> Auth::login(LoginRequest request) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    auto result = co_await authType_->login(std::move(request));
    co_await MainExecutor::shared().hop();
    co_return result;
}

Async<void> Auth::logOut(std::optional<QueuedLogin> queuedLogin, LogoutRequest request) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // Filled before the logout starts, so whoever reacts to the signed-out state finds the login
    // waiting. Passing none leaves an earlier queued login in place.
    if (queuedLogin) queuedLogin_.withLock([&](auto& slot) { slot = std::move(queuedLogin); });
    co_await authType_->logOut(std::move(request));
    co_await MainExecutor::shared().hop();
}

Async<void> Auth::clearCredentials() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    co_await authType_->clearCredentials();
    co_await MainExecutor::shared().hop();
}

Async<bool> Auth::hasSharedCredentials() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    const bool shared = co_await authType_->hasSharedCredentials();
    co_await MainExecutor::shared().hop();
    co_return shared;
}

Async<void> Auth::restoreSession() {
    // The unreachable co_return below makes this function a coroutine, so the error travels
    // through the returned Async like those of the other methods.
    throw TypedError<AuthError>(AuthError::plain(AuthError::Case::noValidCredentialsFound));
    co_return;
}

// Appends without a hop or a lock, while runLogoutTasks() works on the list on the main thread;
// call it from there.
void Auth::addLogoutTask(LogoutTask::TaskType type, std::function<Async<void>()> task) {
    logoutTasks_.push_back({type, std::move(task)});
}

Async<void> Auth::runLogoutTasks() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // Iterates over a copy, since the list may change while the tasks are suspended.
    const auto tasks = logoutTasks_;
    Duration measured = Duration::seconds(0);
    co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Async<void> {
        for (const auto& element : tasks) {
            // A failing task is logged and ends only itself: the logout
            // still revokes and clears the credentials.
            group.addTask([task = element.task]() -> Async<void> {
                try {
                    co_await task();
                } catch (...) {
                    authLog().error("A log out task failed", {.error = toError(std::current_exception())},
                                    authSite(150, "runLogoutTasks()"));
                }
            });
        }
        // The tasks run side by side, so this measures the wait for the slowest and not the sum:
        // tasks of 1 s and 3 s give about 3 s.
        const auto start = ContinuousClock::now();
        co_await group.waitForAll();
        measured = ContinuousClock::now() - start;
    });
    co_await MainExecutor::shared().hop();
    const double seconds = measured.timeInterval();
    authLog().info("Finished running log out tasks",
                   {.attributes = LogAttributes{{"ios.auth.log_out_tasks_duration", seconds}}},
                   authSite(150, "runLogoutTasks()"));
    authLog().histogram("log_out_tasks_latency", seconds, "ios.", {}, authSite(150, "runLogoutTasks()"));
    // Transient tasks serve one logout; those of other types stay registered for the next.
    std::erase_if(logoutTasks_, [](const LogoutTask& task) { return task.type == LogoutTask::TaskType::transient; });
}

std::optional<QueuedLogin> Auth::takeQueuedLogin() {
    // Reads and empties the slot under one lock, so two callers cannot both receive the same
    // login.
    return queuedLogin_.withLock([](std::optional<QueuedLogin>& slot) { return std::exchange(slot, std::nullopt); });
}

std::optional<JWT> Auth::jwt() const {
    const auto state = authState_.value();
    // An unknown state and a signed-out one both give none silently; only a token that fails to
    // decode is logged.
    if (!state) return std::nullopt;
    const auto token = state->tokenValue();
    if (!token) return std::nullopt;
    try {
        return JWT::decode(token->accessToken());
    } catch (...) {
        authLog().error("Failed to decode access token to JWT", {.error = toError(std::current_exception())},
                        authSite(200, "jwt"));
        return std::nullopt;
    }
}

std::optional<std::string> Auth::email() const {
    const auto decoded = jwt();
    if (!decoded) return std::nullopt;
    const auto profile = Auth0ProfileClaim::make(*decoded);
    if (!profile) return std::nullopt;
    return profile->contactPoint.wrappedValue().email();
}

// False covers an unverified address as well as a missing token, a failed decode and an absent
// profile claim.
bool Auth::isEmailVerified() const {
    const auto decoded = jwt();
    if (!decoded) return false;
    const auto profile = Auth0ProfileClaim::make(*decoded);
    return profile && profile->emailVerified;
}

std::optional<std::string> Auth::authenticatedConnection() const {
    const auto decoded = jwt();
    // The nvk:: prefix is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return decoded ? nvk::authenticatedConnection(*decoded) : std::nullopt;
}

std::optional<bool> Auth::isSignup() const {
    const auto decoded = jwt();
    // None keeps "no readable token" apart from an answer of false.
    if (!decoded) return std::nullopt;
    return nvk::isSignup(*decoded);
}

std::optional<std::string> Auth::ssoConnectionID() const {
    const auto decoded = jwt();
    return decoded ? nvk::ssoConnectionID(*decoded) : std::nullopt;
}

std::optional<Date> Auth::accessTokenIssuedAt() const {
    const auto decoded = jwt();
    return decoded ? decoded->issuedAt() : std::nullopt;
}

}  // namespace nvk
