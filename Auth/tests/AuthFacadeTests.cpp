/*
 * Exercises the Auth facade over a back-end whose state and logout the tests control, then the
 * container registrations with the real back-end. State flows from the back-end's published value
 * through the main executor to the facade, so tests publish and then let that executor drain
 * before they read claims. Logout goes the other way: the facade calls the back-end, which awaits
 * the handler it was given, and that runs the logout tasks.
 */
#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "AuthTestSupport.h"
#include "nvk/AuthError.h"
#include "nvk/AuthRegistrations.h"
#include "nvk/AwaitFirstValue.h"
#include "nvk/BlockingWait.h"
#include "nvk/MainActorPublished.h"
#include "nvk/Sleep.h"
#include "nvk/MainExecutor.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace auth_facade_tests {

using TaskType = Auth::LogoutTask::TaskType;

// A back-end whose state the test sets and whose logout runs the handler.
class ScriptedBackEnd final : public AuthType {
public:
    AnyPublisher<std::optional<AuthState>, Never> authStatePublisher() const override { return state.projectedValue(); }
    std::string authSessionLoggingID() const override { return "LOGGING-ID"; }
    std::optional<std::string> userID() const override { return "user-1"; }
    Async<void> storeCredentials(identity::Credentials) override { co_return; }
    Async<bool> hasSharedCredentials() override { co_return false; }
    Async<Token> token() override { co_return Token("a", "i", Date()); }
    Async<LoginResult> login(LoginRequest) override { co_return LoginResult{Token("a", "i", Date()), std::nullopt}; }
    Async<Token> updateCurrentSession(identity::Credentials, std::optional<EventProperties>) override {
        co_return Token("a", "i", Date());
    }
    // There is one slot, so a second facade made over the same back-end replaces the first one's
    // handler if it sets its own.
    void setOnLogoutPerform(LogoutHandler handler) override { onLogout = std::move(handler); }
    // The count rises before the handler runs, and the handler is awaited, so a finished logOut
    // means the logout tasks are finished too. With no handler set, only the count changes.
    Async<void> logOut(LogoutRequest) override {
        ++logouts;
        if (onLogout) co_await onLogout();
    }
    Async<void> clearCredentials() override { co_return; }
    Async<Token> renewCredentials() override { co_return Token("a", "i", Date()); }
    bool handleRedirectDeepLink(const URL&) override { return false; }

    // Starts as nullopt, meaning that no state is known yet. That differs from noToken, which is a
    // known signed-out state.
    MainActorPublished<std::optional<AuthState>> state{std::nullopt, true};
    LogoutHandler onLogout;
    int logouts = 0;
};

class AuthFacadeTests : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, so it discards log entries from their
    // construction as well as from earlier tests.
    void SetUp() override {
        (void)test_support::authAnalytics();
        (void)test_support::takeLogEvents("auth");
    }

    // Setting the value alone is not enough: the facade may see it only once the main executor has
    // run, so this drains the executor before returning.
    void publish(std::optional<AuthState> state) {
        backEnd->state.setWrappedValue(state);
        MainExecutor::shared().runUntilIdle();
    }

    // Must stay declared before auth, whose initializer uses it.
    std::shared_ptr<ScriptedBackEnd> backEnd = std::make_shared<ScriptedBackEnd>();
    std::shared_ptr<Auth> auth = Auth::make(backEnd);
};

TEST_F(AuthFacadeTests, TransientTasksRunOnceAndPersistentOnesEveryTime) {
    std::vector<std::string> ran;
    std::mutex mutex;
    auto task = [&](std::string name) {
        // The name is copied because the parameter is gone by the time the task runs. The vector
        // and mutex are held by reference and must outlive both logouts.
        return [&, name]() -> Async<void> {
            // Tasks may overlap, so the shared vector is guarded. Nothing suspends while the lock
            // is held.
            std::lock_guard lock(mutex);
            ran.push_back(name);
            co_return;
        };
    };
    auth->addLogoutTask(TaskType::transient, task("t1"));
    auth->addLogoutTask(TaskType::persistent, task("p"));
    auth->addLogoutTask(TaskType::transient, task("t2"));

    blockingWait(auth->logOut(std::nullopt, {}));
    // Sorting keeps the test independent of the order in which the tasks run.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"p", "t1", "t2"}));
    // Only the persistent task is left after the first logout, which is why the second one records
    // just "p".
    ASSERT_EQ(auth->logoutTasks().size(), 1u);
    ran.clear();
    blockingWait(auth->logOut(std::nullopt, {}));
    EXPECT_EQ(ran, std::vector<std::string>{"p"});
    EXPECT_EQ(backEnd->logouts, 2);
}

TEST_F(AuthFacadeTests, ATransientTaskAddedDuringARunNeverRuns) {
    auto late = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // This task polls a flag every millisecond and so holds the run open until the test releases
    // it.
    auth->addLogoutTask(TaskType::persistent, [release]() -> Async<void> {
        while (!release->load()) co_await sleep(Duration::milliseconds(1));
    });
    Task<void> run(TaskOptions{.executor = MainExecutor::shared()},
                   [auth = auth]() -> Async<void> { return auth->runLogoutTasks(); });
    // Lets the run start and reach the polling task. Without this, the late task could be added
    // before the run began and would then be part of it.
    MainExecutor::shared().runUntilIdle();
    auth->addLogoutTask(TaskType::transient, [late]() -> Async<void> {
        late->store(true);
        co_return;
    });
    release->store(true);
    blockingWait(run);
    // The late task is neither run nor kept: the run works on the tasks present at its start, yet
    // its cleanup removes the transient ones present at its end.
    EXPECT_FALSE(late->load());
    ASSERT_EQ(auth->logoutTasks().size(), 1u);
    EXPECT_EQ(auth->logoutTasks()[0].type, TaskType::persistent);
}

TEST_F(AuthFacadeTests, ARunWithoutTasksStillLogsAndRecordsItsLatency) {
    // The recorder is shared by the whole process, so the test counts from a baseline instead of
    // expecting exactly one call.
    const auto before = test_support::authMetrics().waitFor("log_out_tasks_latency", 0).size();
    blockingWait(auth->runLogoutTasks());
    const auto logs = test_support::takeLogEvents("auth");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Finished running log out tasks");
    EXPECT_EQ(logs[0].location.function, "runLogoutTasks()");
    ASSERT_TRUE(logs[0].attributes);
    EXPECT_TRUE(logs[0].attributes->count("ios.auth.log_out_tasks_duration"));
    // Metrics arrive asynchronously; earlier runs of this process may land too.
    const auto calls = test_support::authMetrics().waitFor("log_out_tasks_latency", before + 1);
    ASSERT_GE(calls.size(), before + 1);
    for (const auto& call : calls) {
        EXPECT_EQ(call.kind, "histogram");
        EXPECT_GE(call.value, 0);
        EXPECT_LT(call.value, 5);
    }
}

// The second logout passes no login and must leave the queued one in place. Taking it empties the
// slot, so a second take finds nothing.
TEST_F(AuthFacadeTests, AQueuedLoginIsKeptUntilTakenOnce) {
    const QueuedLogin google(LoginConnection::make(LoginConnection::Kind::google));
    blockingWait(auth->logOut(google, {}));
    blockingWait(auth->logOut(std::nullopt, {}));
    EXPECT_EQ(auth->takeQueuedLogin(), google);
    EXPECT_FALSE(auth->takeQueuedLogin());
}

TEST_F(AuthFacadeTests, ClaimsFollowTheCurrentState) {
    using test_support::authClaim;
    using test_support::profileClaim;
    using test_support::unsignedJWT;
    const auto token = [](const std::string& payload) { return AuthState::token(Token(unsignedJWT(payload), "id", Date())); };
    // An unknown state and a signed-out state both leave each claim empty. Neither counts as a
    // decoding failure, so nothing may be logged.
    for (const auto& state : {std::optional<AuthState>(), std::optional<AuthState>(AuthState::noToken())}) {
        publish(state);
        EXPECT_FALSE(auth->jwt());
        EXPECT_FALSE(auth->email());
        EXPECT_FALSE(auth->isEmailVerified());
        EXPECT_FALSE(auth->authenticatedConnection());
        EXPECT_FALSE(auth->isSignup());
        EXPECT_FALSE(auth->ssoConnectionID());
        EXPECT_FALSE(auth->accessTokenIssuedAt());
    }
    EXPECT_TRUE(test_support::takeLogEvents("auth").empty());

    // The connection is the part of sub before the first bar, so "samlp|acme|u" gives "samlp". The
    // iat value is read as seconds.
    publish(token(R"({"sub":"samlp|acme|u","iat":1700000000,")" + authClaim() +
                  R"(":{"is_signup":true,"sso_connection_id":"con_1"},")" + profileClaim() +
                  R"(":{"email":"a@b.test","phone_number":"+1","email_verified":true}})"));
    EXPECT_EQ(auth->email(), "a@b.test");
    EXPECT_TRUE(auth->isEmailVerified());
    EXPECT_EQ(auth->authenticatedConnection(), "samlp");
    EXPECT_EQ(auth->isSignup(), true);
    EXPECT_EQ(auth->ssoConnectionID(), "con_1");
    EXPECT_EQ(auth->accessTokenIssuedAt(), Date(std::chrono::duration<double>(1700000000)));

    publish(token(R"({")" + profileClaim() + R"(":{"phone_number":"+1"}})"));
    EXPECT_FALSE(auth->email());
    // A readable token without the signup claim gives false, whereas having no token gives an
    // empty value. Hence the comparison with false, as EXPECT_FALSE would not tell the two apart.
    EXPECT_EQ(auth->isSignup(), false);

    publish(AuthState::token(Token("not a token", "id", Date())));
    EXPECT_FALSE(auth->email());
    const auto logs = test_support::takeLogEvents("auth");
    // The count covers everything since the previous take, so it also shows that the two readable
    // tokens logged nothing.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Failed to decode access token to JWT");
}

TEST_F(AuthFacadeTests, WaitingReturnsAtOnceOrTimesOut) {
    // No state has been published yet, so even the wait for any state runs out of time.
    EXPECT_THROW(blockingWait(auth->waitForAuthState(Duration::milliseconds(20))), TimeoutError);
    publish(AuthState::noToken());
    EXPECT_EQ(blockingWait(auth->waitForAuthState(Duration::seconds(30))), AuthState::noToken());
    // noToken satisfies the wait for a state but not the wait for a sign-in.
    EXPECT_THROW(blockingWait(auth->waitForSignIn(Duration::milliseconds(20))), TimeoutError);

    Task<void> waiting(TaskOptions{.executor = MainExecutor::shared()},
                       [auth = auth]() -> Async<void> { return auth->waitForSignIn(Duration::seconds(30)); });
    // Gives the waiter the chance to start and suspend; otherwise the unfinished check below would
    // prove nothing.
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(waiting.isFinished());
    publish(AuthState::token(Token("a", "i", Date())));
    blockingWait(waiting);
    // Already signed in, so the wait completes within a mere millisecond limit.
    blockingWait(auth->waitForSignIn(Duration::milliseconds(1)));
}

// The back-end outlives the facade here. A handler holding the facade strongly would keep it alive
// after the reset, and the later logout also shows that the handler copes with the facade being
// gone.
TEST_F(AuthFacadeTests, TheBackEndKeepsTheFacadeOnlyWeakly) {
    std::weak_ptr<Auth> weak = auth;
    auth.reset();
    EXPECT_TRUE(weak.expired());
    blockingWait(backEnd->logOut({}));
    EXPECT_EQ(backEnd->logouts, 1);
    const auto another = Auth::make(backEnd);
    EXPECT_THROW(blockingWait(another->restoreSession()), TypedError<AuthError>);
    EXPECT_FALSE(another->restorableSession());
    EXPECT_FALSE(another->canRestoreSession());
}

// Repeated resolution returns the same objects, and containers of two different users share one
// facade.
TEST(AuthRegistrationsTests, OneBackEndAndOneFacadeForEveryUser) {
    (void)test_support::authAnalytics();
    const Container container;
    const auto backEnd = auth0AuthRegistration(container).resolve();
    EXPECT_EQ(auth0AuthRegistration(container).resolve(), backEnd);
    const auto facade = mainActorValue(authRegistration(container));
    EXPECT_EQ(mainActorValue(authRegistration(container)), facade);
    EXPECT_EQ(facade->authType(), backEnd);
    const UserContainer first("user-1");
    const UserContainer second("user-2");
    EXPECT_EQ(auth(first), auth(second));
    // Drops the instances resolved here so that later tests do not inherit them.
    ContainerManager::resetSingletons();
}

}  // namespace auth_facade_tests
