#pragma once
// The one object through which the rest of the system deals with sign-in:
// it mirrors the back-end's state, forwards the sign-in operations, runs
// the registered logout tasks whenever the back-end logs out, keeps one
// queued login and reads claims of the current access token.
//
// Main executor only: every member is used on the main thread; the async
// operations hop there first. Forwarded operations pass the back-end's
// failures on unchanged. The back-end holds the facade weakly.

#include "nvk/AuthType.h"
#include "nvk/AuthorizeParameters.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Date.h"
#include "nvk/Duration.h"
#include "nvk/IdentityClaims.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PublisherValues.h"
#include "nvk/QueuedLogin.h"
#include "nvk/RestorableSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class AnyCancellable;

class Auth final : public std::enable_shared_from_this<Auth> {
public:
    // The PKCE pair and OAuth state of a request made without the identity
    // client's web sign-in.
    using PKCE = AuthPKCE;
    using OAuthState = AuthOAuthState;

    struct LogoutTask {
        enum class TaskType { transient, persistent };
        TaskType type;
        std::function<Async<void>()> task;
    };

    // Subscribes to the back-end's state and hands it the logout handler.
    static std::shared_ptr<Auth> make(std::shared_ptr<AuthType> authType);
    ~Auth();

    const std::shared_ptr<AuthType>& authType() const { return authType_; }

    // Sign-in state.
    std::optional<AuthState> authState() const { return authState_.value(); }
    void setAuthState(const std::optional<AuthState>& state) { authState_.send(state); }
    // The current value first, then every later one.
    AnyPublisher<std::optional<AuthState>, Never> authStatePublisher() const;
    // The same values as an asynchronous sequence.
    PublisherValues<AnyPublisher<std::optional<AuthState>, Never>> authStates() const {
        return values(authStatePublisher());
    }
    // The first state that is not none (the current one counts);
    // TimeoutError when none comes in time.
    Async<AuthState> waitForAuthState(Duration timeout);
    // Returns once the state holds a token (the current one counts).
    Async<void> waitForSignIn(Duration timeout);

    // Forwarded to the back-end.
    std::string authSessionLoggingID() const { return authType_->authSessionLoggingID(); }
    std::optional<std::string> userID() const { return authType_->userID(); }
    Async<AuthUsageMethod> token();
    Async<Token> renewCredentials();
    // Stores, then reads token() (which publishes the state).
    Async<void> storeCredentials(identity::Credentials credentials);
    Async<void> updateCurrentSession(identity::Credentials credentials);
    Async<LoginResult> login(LoginRequest request);
    // A queued login given here replaces the one held; none keeps it.
    Async<void> logOut(std::optional<QueuedLogin> queuedLogin, LogoutRequest request);
    Async<void> clearCredentials();
    Async<bool> hasSharedCredentials();

    // Logout tasks: transient ones run at the next logout only.
    void addLogoutTask(LogoutTask::TaskType type, std::function<Async<void>()> task);
    // Runs every registered task concurrently, waits for all, logs and
    // records "log_out_tasks_latency", then drops the transient ones. A
    // task that throws ends only itself, logged as "A log out task failed"
    // with its error: the run, and the logout around it, never fail.
    Async<void> runLogoutTasks();
    const std::vector<LogoutTask>& logoutTasks() const { return logoutTasks_; }

    // Returns the queued login and empties the slot, in one step (any thread).
    std::optional<QueuedLogin> takeQueuedLogin();

    // Claims of the current access token; empty without a token. A token
    // that does not decode logs "Failed to decode access token to JWT".
    std::optional<JWT> jwt() const;
    std::optional<std::string> email() const;
    bool isEmailVerified() const;
    std::optional<std::string> authenticatedConnection() const;
    std::optional<bool> isSignup() const;
    std::optional<std::string> ssoConnectionID() const;
    std::optional<Date> accessTokenIssuedAt() const;

    // The first-launch session has no snapshot on this platform.
    std::optional<FirstLaunchSessionSnapshotStore::RestorableSession> restorableSession() const { return std::nullopt; }
    bool canRestoreSession() const { return false; }
    // Throws AuthError noValidCredentialsFound.
    Async<void> restoreSession();
    void saveSessionSnapshot() const {}
    void discardSessionSnapshot() const {}

    explicit Auth(std::shared_ptr<AuthType> authType);

private:
    std::shared_ptr<AuthType> authType_;
    CurrentValueSubject<std::optional<AuthState>, Never> authState_{std::nullopt};
    std::vector<LogoutTask> logoutTasks_;
    OSAllocatedUnfairLock<std::optional<QueuedLogin>> queuedLogin_{std::nullopt};
    std::unique_ptr<AnyCancellable> subscription_;
};

}  // namespace nvk
