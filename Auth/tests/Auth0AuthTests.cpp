/*
 * Runs sign-in, token renewal and logout through the authentication facade and its back-end
 * against a local fake identity server. A test usually signs in through the rig, empties the
 * analytics and log recorders, performs one step, then checks four places: the server's recorded
 * requests, the stored credentials, the published state and the recorded events. State reaches
 * observers through the main executor, so tests wait for it or run the executor until idle before
 * asserting. The tests with case tables mostly build a new server and rig for each case, because
 * counts and held answers would otherwise carry over.
 */
#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "AuthTestSupport.h"
#include "FakeIdentityServer.h"
#include "LoopbackWebAuthAgent.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthError.h"
#include "nvk/BlockingWait.h"
#include "nvk/CredentialsStorage.h"
#include "nvk/IdentityErrors.h"
#include "nvk/LogoutActionAnalytics.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace auth0_auth_tests {

namespace pb = protobuf_analytics_events::v1;
using test_support::SignInRig;

// The device ID that token and revoke requests are expected to carry.
const std::string& deviceID() { return AppGroupSharedData::shared()->deviceId().rawValue; }

// An empty optional means that no state has been published yet. Both predicates are false for it,
// so isNoToken is not simply the negation of isToken.
bool isToken(const std::optional<AuthState>& state) { return state && state->isLoggedIn(); }
bool isNoToken(const std::optional<AuthState>& state) { return state && !state->isLoggedIn(); }

// Runs the operation to its end and hands back its error, or null when it succeeds. The result
// value is dropped, so EXPECT_FALSE(failureOf(...)) reads as "this succeeded".
template <class T>
ErrorPtr failureOf(Async<T> operation) {
    try {
        (void)blockingWait(std::move(operation));
    } catch (...) {
        return toError(std::current_exception());
    }
    return nullptr;
}

// Finds the first logout message. The cast gives null for other message types and for events
// without a message, so those are passed over. The pointer belongs to the event list and is valid
// only as long as that list.
const pb::AccessLogoutAction* logoutAction(const std::vector<test_support::TrackedEvent>& events) {
    for (const auto& event : events) {
        if (auto* action = dynamic_cast<const pb::AccessLogoutAction*>(event.message.get())) return action;
    }
    return nullptr;
}

std::vector<std::string> names(const std::vector<test_support::TrackedEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) result.push_back(event.name);
    return result;
}

// Each test gets its own server and rig, but the analytics and log recorders are reached through
// shared accessors. SetUp empties them so that events of an earlier test can't be counted here.
class Auth0AuthTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The access token's claims supply the user ID, while the subject set next has the form
        // "connection|user".
        server.setAccessTokenClaims(test_support::userClaims("user-1"));
        server.setSubject("auth0|user-1");
        (void)test_support::authAnalytics().take();
        (void)test_support::takeLogEvents("auth");
    }

    // Signs in, then makes the stored credentials expire in 30 s: the next
    // token() has to renew.
    void signInNearExpiry() {
        rig.signIn();
        ASSERT_TRUE(rig.waitForState(isToken));
        expireSoon();
    }
    void expireSoon() {
        auto credentials = *rig.storedCredentials();
        // Still 30 s in the future, so the credentials have not expired: a renewal shows that
        // token() keeps a margin before the expiry. Only the date is changed, and the refresh
        // token stays usable.
        credentials.expiresIn = Date(std::chrono::system_clock::now()) + std::chrono::duration<double>(30);
        ASSERT_TRUE(rig.backEnd->credentialsManager().store(credentials));
        (void)test_support::authAnalytics().take();
    }

    // Declared before the rig, which is built on it, so the rig is destroyed first.
    test::FakeIdentityServer server;
    SignInRig rig{server};
};

// Follows one sign-in from the authorize request through storage and published state to the
// events, including which connection name appears at each stage.
TEST_F(Auth0AuthTests, SignInStoresTheCredentialsAndPublishesTheToken) {
    const auto result = rig.signIn({.source = AuthSource::authScreen,
                                    .connection = LoginConnection::make(LoginConnection::Kind::google),
                                    .loginHint = "a@b.test",
                                    .accessFlowEntryEvent = pb::AccessFlowEntry()});
    // PKCE, state and nonce went out and came back checked.
    const auto authorize = server.authorizeRequests().at(0);
    EXPECT_EQ(authorize.at("code_challenge_method"), "S256");
    // A SHA-256 digest has 32 bytes. In unpadded base64url, its 256 bits at 6 bits a character
    // take 43 characters. State and nonce have the same length.
    EXPECT_EQ(authorize.at("code_challenge").size(), 43u);
    EXPECT_EQ(authorize.at("state").size(), 43u);
    EXPECT_EQ(authorize.at("nonce").size(), 43u);
    // The request uses the identity service's spelling from connectionName(), while the attempt
    // event below says "google".
    EXPECT_EQ(authorize.at("connection"), "google-oauth2");
    EXPECT_EQ(authorize.at("login_hint"), "a@b.test");
    EXPECT_EQ(authorize.at("prompt"), "login");
    EXPECT_EQ(authorize.at("auth_session_logging_id"), rig.backEnd->authSessionLoggingID());
    EXPECT_EQ(server.tokenRequestCount("authorization_code"), 1u);

    const auto stored = rig.storedCredentials();
    ASSERT_TRUE(stored);
    // What the caller received must be the same token that was stored, not merely an equivalent
    // one from a second grant.
    EXPECT_EQ(Token(*stored), result.token);
    EXPECT_FALSE(result.name);
    ASSERT_TRUE(rig.waitForState(isToken));
    EXPECT_EQ(rig.auth->authState()->tokenValue(), result.token);
    EXPECT_EQ(rig.auth->userID(), "user-1");
    EXPECT_EQ(rig.auth->email(), "a@b.test");
    // Google was requested, but the server's subject is "auth0|user-1". The authenticated
    // connection follows the answer, not the request.
    EXPECT_EQ(rig.auth->authenticatedConnection(), "auth0");

    const auto events = test_support::authAnalytics().take();
    // Order matters: the entry and attempt events precede the outcome, and the indexes used below
    // depend on it.
    ASSERT_EQ(names(events), (std::vector<std::string>{"protobuf_analytics_events.v1.AccessFlowEntry",
                                                       "quorrel_ios_auth_login_attempt", "quorrel_ios_auth_login_success",
                                                       "protobuf_analytics_events.v1.AccessFlowSuccess"}));
    const auto loggingID = rig.backEnd->authSessionLoggingID();
    // A cast to a reference throws on a mismatch, so a wrong message type fails the test here
    // instead of giving a null pointer.
    const auto& entry = dynamic_cast<const pb::AccessFlowEntry&>(*events[0].message);
    EXPECT_EQ(entry.auth_session_logging_id(), loggingID);
    EXPECT_EQ(entry.connection(), pb::ACCESS_FLOW_CONNECTION_TYPE_GOOGLE);
    EXPECT_EQ(events[1].properties.at("connection").description(), "google");
    EXPECT_EQ(events[2].properties.at("auth_session_logging_id").description(), loggingID);
    EXPECT_EQ(events[2].properties.at("authed_connection").description(), "auth0");
    EXPECT_EQ(events[2].properties.at("update_current_session"), EventPropertyValue(true));
    const auto& success = dynamic_cast<const pb::AccessFlowSuccess&>(*events[3].message);
    EXPECT_EQ(success.flow_type(), pb::ACCESS_FLOW_TYPE_LOGIN);
    // An auth0 connection is reported as the password type, so this differs from the Google type
    // in the entry event.
    EXPECT_EQ(success.connection_type(), pb::ACCESS_FLOW_CONNECTION_TYPE_PASSWORD);
}

// A sign-in that must not replace the current session returns its token to the caller only.
// Storage and published state stay untouched.
TEST_F(Auth0AuthTests, AOneOffSignInForcesReauthenticationAndStoresNothing) {
    const auto result = rig.signIn({.shouldUpdateCurrentAuthSession = false});
    // In OpenID Connect, a max_age of 0 asks the provider to authenticate the user again instead
    // of reusing a session.
    EXPECT_EQ(server.authorizeRequests().at(0).at("max_age"), "0");
    EXPECT_FALSE(rig.storedCredentials());
    // Queued deliveries have to run first; otherwise a state still on its way would go unnoticed.
    MainExecutor::shared().runUntilIdle();
    // The state is empty, not noToken: this session has never published anything.
    EXPECT_FALSE(rig.auth->authState());
    EXPECT_FALSE(result.token.accessToken().empty());
    const auto events = test_support::authAnalytics().take();
    // Guards the index below. The second event is the login attempt, which records that the
    // session is not to be updated.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].properties.at("update_current_session"), EventPropertyValue(false));
}

// Covers both sides of the margin: fresh credentials are handed out without contacting the server,
// and those close to expiry cost exactly one refresh grant.
TEST_F(Auth0AuthTests, TokenHandsOutValidCredentialsAndRenewsNearExpiry) {
    rig.signIn();
    const auto signedIn = rig.storedCredentials();
    const auto first = blockingWait(rig.auth->token());
    EXPECT_EQ(first.token, Token(*signedIn));
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 0u);

    expireSoon();
    const auto old = rig.storedCredentials();
    const auto renewed = blockingWait(rig.auth->token());
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 1u);
    // The old expiry was 30 s away, so more than 3000 s left can only come from the new grant.
    EXPECT_GT((renewed.token.expiration() - Date(std::chrono::system_clock::now())).count(), 3000);
    EXPECT_EQ(server.tokenRequestDeviceIDs().back(), deviceID());
    // Rotation: the stored set carries the new refresh token.
    EXPECT_NE(rig.storedCredentials()->refreshToken, old->refreshToken);
    // The renewed token is published through the main executor, possibly after token() has
    // returned, hence the wait.
    ASSERT_TRUE(rig.waitForState([&](const auto& state) { return state && state->tokenValue() == renewed.token; }));
}

// Starts ten callers through two entry points and requires that they all end with the token of one
// grant. With rotating refresh tokens, a second grant would present a token that is already spent.
TEST_F(Auth0AuthTests, ConcurrentTokenAndRenewalCallersShareOneGrant) {
    signInNearExpiry();
    // Answers are held before the callers start. Otherwise the first grant might finish early and
    // later callers would not overlap with it.
    server.holdTokenAnswers(true);
    constexpr int kTokenCallers = 6;
    constexpr int kRenewCallers = 4;
    std::vector<Task<Token>> callers;
    for (int i = 0; i < kRenewCallers; ++i) {
        // These callers start on the main executor, unlike the token() callers below.
        callers.emplace_back(TaskOptions{.executor = MainExecutor::shared()},
                             [auth = rig.auth]() -> Async<Token> { return auth->renewCredentials(); });
    }
    for (int i = 0; i < kTokenCallers; ++i) {
        callers.emplace_back([auth = rig.auth]() -> Async<Token> { co_return (co_await auth->token()).token; });
    }
    // Every caller waits on the one held grant: the facade's renewal slot
    // holds the renewal callers, the credentials manager all the others.
    auto& manager = rig.backEnd->credentialsManager();
    // The expected waiter count is 7: six token() callers, plus one entry on behalf of all four
    // renewal callers, which share a slot before they reach the manager.
    ASSERT_TRUE(test_support::eventually([&] {
        return server.heldTokenRequestCount() == 1 &&
               manager.renewalWaiterCount() == static_cast<std::size_t>(kTokenCallers) + 1;
    }))
        << server.heldTokenRequestCount() << " held, " << manager.renewalWaiterCount() << " waiting, " << server.tokenRequestCount("refresh_token") << " grants";
    // Lets every renewal caller queued on the main executor join the slot before the answer is
    // released. One that started later would begin a second grant.
    MainExecutor::shared().runUntilIdle();
    server.holdTokenAnswers(false);

    std::vector<Token> tokens;
    for (const auto& caller : callers) tokens.push_back(blockingWait(caller));
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 1u);
    // Comparing with the first token is enough, since that one is checked against storage next.
    for (const auto& token : tokens) EXPECT_EQ(token, tokens.front());
    EXPECT_EQ(Token(*rig.storedCredentials()), tokens.front());
    EXPECT_EQ(server.tokenRequestDeviceIDs().back(), deviceID());

    // A caller after the renewal ended starts a new one.
    (void)blockingWait(rig.auth->renewCredentials());
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 2u);
}

// Checks the whole logout: tasks, events, revocation, empty storage and published state, then what
// the facade answers once signed out.
TEST_F(Auth0AuthTests, LogoutRunsTheTasksTracksRevokesAndPublishesNoToken) {
    rig.signIn();
    ASSERT_TRUE(rig.waitForState(isToken));
    // Copied now, because the logout empties the storage and the revoked token is compared with it
    // later.
    const auto refreshToken = *rig.storedCredentials()->refreshToken;
    auto runs = std::make_shared<std::atomic<int>>(0);
    rig.auth->addLogoutTask(Auth::LogoutTask::TaskType::transient, [runs]() -> Async<void> {
        // This task adds 1 and the other adds 10, so a total of 11 shows that each ran exactly
        // once.
        runs->fetch_add(1);
        co_return;
    });
    rig.auth->addLogoutTask(Auth::LogoutTask::TaskType::persistent, [runs]() -> Async<void> {
        runs->fetch_add(10);
        co_return;
    });
    (void)test_support::authAnalytics().take();
    (void)test_support::takeLogEvents("auth");

    blockingWait(rig.auth->logOut(QueuedLogin(LoginConnection::make(LoginConnection::Kind::google)),
                                  {.type = pb::ACCESS_LOGOUT_TYPE_USER_INITIATED,
                                   .location = pb::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN}));
    EXPECT_EQ(runs->load(), 11);
    // Transient tasks are dropped after the logout they ran in, while persistent ones stay
    // registered for the next.
    ASSERT_EQ(rig.auth->logoutTasks().size(), 1u);
    EXPECT_EQ(rig.auth->logoutTasks()[0].type, Auth::LogoutTask::TaskType::persistent);

    const auto events = test_support::authAnalytics().take();
    ASSERT_EQ(names(events), (std::vector<std::string>{"quorrel_ios_auth_logout",
                                                       "protobuf_analytics_events.v1.AccessLogoutAction"}));
    const auto* action = logoutAction(events);
    EXPECT_EQ(action->location(), pb::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN);
    // The profile drop-down has no case of its own in logoutReasonV2 and takes the default, a
    // manual logout.
    EXPECT_EQ(action->reason_v2(), pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT);

    // One revoke request, for the refresh token; the access token is not sent.
    EXPECT_EQ(server.revokedTokens(), std::vector<std::string>{refreshToken});
    EXPECT_EQ(server.revokeRequestDeviceIDs(), std::vector<std::string>{deviceID()});
    EXPECT_FALSE(rig.storedCredentials());
    ASSERT_TRUE(rig.waitForState(isNoToken));
    // The identity accessors are emptied along with the token, so nothing of the former user can
    // still be read.
    EXPECT_FALSE(rig.auth->userID());
    EXPECT_FALSE(rig.auth->email());
    EXPECT_FALSE(rig.auth->isEmailVerified());

    const auto logs = test_support::takeLogEvents("auth");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0].message, "Finished running log out tasks");
    EXPECT_FALSE(test_support::authMetrics().waitFor("log_out_tasks_latency").empty());

    // The queued login comes out once.
    EXPECT_EQ(rig.auth->takeQueuedLogin(), QueuedLogin(LoginConnection::make(LoginConnection::Kind::google)));
    EXPECT_FALSE(rig.auth->takeQueuedLogin());
    // Signed out: no credentials, noToken, counted.
    const auto countedBefore = test_support::authMetrics().waitFor("auth0.credentials_manager.error", 0).size();
    auto error = failureOf(rig.auth->token());
    ASSERT_TRUE(error);
    ASSERT_TRUE(asAuthError(*error));
    // Having no credentials is reported as an authentication error of its own, not as a failed
    // renewal.
    EXPECT_EQ(asAuthError(*error)->kind, AuthError::Case::noValidCredentialsFound);
    bool counted = false;
    // Asks for one call more than were recorded before token() failed, because the metric may
    // arrive after the error.
    for (const auto& call : test_support::authMetrics().waitFor("auth0.credentials_manager.error", countedBefore + 1)) {
        for (const auto& [key, value] : call.tags) {
            if (key.find("error_type") != std::string::npos && value && *value == StatscTagValue("token_no_credentials")) {
                counted = true;
            }
        }
    }
    EXPECT_TRUE(counted);
}

// The counterpart of failureOf for a task that is already running. It takes a reference, so the
// task stays with the caller.
template <class T>
ErrorPtr failureOfTask(const Task<T>& task) {
    try {
        (void)blockingWait(task);
    } catch (...) {
        return toError(std::current_exception());
    }
    return nullptr;
}

// A logout arrives while a refresh is under way. The late answer must not store credentials,
// publish a token or cause a second logout, and the waiting caller must see a cancellation.
TEST_F(Auth0AuthTests, ALogoutDuringARefreshStaysALogout) {
    using Hold = test::FakeIdentityServer::HoldPoint;
    // The cases combine two choices: whether the server has already made the grant when it holds
    // the answer, and whether the refresh came from renewCredentials() or token().
    struct Case {
        std::string name;
        Hold hold;
        bool throughToken;
    };
    const std::vector<Case> cases{
        {"renewCredentials, answer on its way", Hold::afterGranting, false},
        {"token(), answer on its way", Hold::afterGranting, true},
        {"renewCredentials, grant not yet made", Hold::beforeGranting, false},
        {"token(), grant not yet made", Hold::beforeGranting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate server for each case, because the checks below count held requests and
        // revocations from zero.
        test::FakeIdentityServer service;
        service.setAccessTokenClaims(test_support::userClaims("user-1"));
        SignInRig signedIn(service);
        signedIn.backEnd->setOnLogoutPerform([]() -> Async<void> { co_return; });
        signedIn.signIn();
        ASSERT_TRUE(signedIn.waitForState(isToken));
        auto nearExpiry = *signedIn.storedCredentials();
        // Without the near expiry, token() would return the stored credentials and no request
        // would ever be held.
        nearExpiry.expiresIn = Date(std::chrono::system_clock::now()) + std::chrono::duration<double>(30);
        ASSERT_TRUE(signedIn.backEnd->credentialsManager().store(nearExpiry));

        service.holdTokenAnswers(true, c.hold);
        std::optional<Task<Token>> caller;
        if (c.throughToken) {
            caller.emplace([auth = signedIn.auth]() -> Async<Token> { co_return (co_await auth->token()).token; });
        } else {
            caller.emplace(TaskOptions{.executor = MainExecutor::shared()},
                           [auth = signedIn.auth]() -> Async<Token> { return auth->renewCredentials(); });
        }
        // The request must have reached the server before the logout starts. Otherwise the logout
        // would come first and the race would not happen.
        ASSERT_TRUE(test_support::eventually([&] { return service.heldTokenRequestCount() == 1; }));
        // With tracking off and the recorder emptied afterwards, an event that appears later can
        // only come from a further logout.
        blockingWait(signedIn.backEnd->logOut({.shouldTrackLogoutAction = false}));
        ASSERT_TRUE(signedIn.waitForState(isNoToken));
        (void)test_support::authAnalytics().take();

        std::vector<std::optional<AuthState>> published;
        // Subscribed after noToken has arrived, so the list starts with that value and would show
        // any state published by the late answer.
        auto subscription = sink(signedIn.backEnd->authStatePublisher(),
                                 [&](const std::optional<AuthState>& state) { published.push_back(state); });
        // Releases the answer. From here on the refresh can finish and try to deliver its result.
        service.holdTokenAnswers(false);
        const auto error = failureOfTask(*caller);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->representsCancellation()) << error->description();
        // The check that nothing more was published means something only after all queued
        // main-thread work has run.
        MainExecutor::shared().runUntilIdle();

        EXPECT_FALSE(signedIn.storedCredentials());
        EXPECT_TRUE(isNoToken(signedIn.backEnd->authState()));
        EXPECT_FALSE(signedIn.auth->userID());
        // Only the current value, given at subscription.
        ASSERT_EQ(published.size(), 1u);
        EXPECT_TRUE(isNoToken(published[0]));
        // No second, forced logout.
        EXPECT_TRUE(test_support::authAnalytics().take().empty());
        // The single revocation is the one made by the logout itself.
        EXPECT_EQ(service.revokedTokens().size(), 1u);
    }
}

// A failed read must not be remembered as "no credentials". Otherwise one read while the keyring
// is locked would leave the process signed out.
TEST_F(Auth0AuthTests, AFailedKeychainReadIsReadAgain) {
    rig.signIn();
    const auto stored = *rig.storedCredentials();
    // A new process: nothing of the keychain is known yet, and the
    // keyring is locked for the first read.
    auto restarted = Auth0Auth::make({.overrideCredentialsStorage = makeCredentialsStorage(rig.keychain),
                                      .configuration = test_support::fakeConfiguration(server)});
    // Reads keep failing until this is reset with nullopt below, so the first token() fails and
    // the second finds the stored set.
    rig.keychain->failReads(KeychainError(KeychainError::interactionNotAllowedStatus));
    EXPECT_TRUE(failureOf(restarted->token()));
    rig.keychain->failReads(std::nullopt);
    EXPECT_EQ(blockingWait(restarted->token()), Token(stored));
    // No refresh grant was made, so the token came from the keychain and not from the server.
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 0u);
}

// A forced logout needs both a 401 and a code that condemns the refresh token. A demand for MFA
// with a 401, or a reuse code with a 400, fails the call but keeps the session.
TEST_F(Auth0AuthTests, ARefusedRenewalLogsOutOnlyForAnInvalidRefreshToken) {
    struct Case {
        std::string name;
        std::function<void(test::FakeIdentityServer&)> refuse;
        int status;
        bool logsOut;
    };
    // The first case needs no server setting: its refusal comes from putting back a refresh token
    // that has been used.
    const std::vector<Case> cases{
        {"reused", [](auto&) {}, 401, true},
        {"expired", [](auto& s) { s.setRefreshTokensExpired(true); }, 401, true},
        {"mfa", [](auto& s) { s.setRequiresMFA(true); }, 401, false},
        {"400 reused",
         [](auto& s) { s.setTokenFailure(400, R"({"error":{"code":"refresh_token_reused"}})"); }, 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeIdentityServer service;
        service.setAccessTokenClaims(test_support::userClaims("user-1"));
        SignInRig signedIn(service);
        signedIn.backEnd->setOnLogoutPerform([]() -> Async<void> { co_return; });
        signedIn.signIn();
        ASSERT_TRUE(signedIn.waitForState(isToken));
        const auto original = *signedIn.storedCredentials();
        // The order is essential: the original set is copied first, the renewal then spends its
        // refresh token, and storing the copy makes the next renewal present the spent one.
        if (c.name == "reused") {
            // Renew once, then put the spent refresh token back.
            (void)blockingWait(signedIn.auth->renewCredentials());
            ASSERT_TRUE(signedIn.backEnd->credentialsManager().store(original));
        }
        c.refuse(service);
        (void)test_support::authAnalytics().take();

        auto error = failureOf(signedIn.auth->renewCredentials());
        ASSERT_TRUE(error);
        // renewCredentials() passes on the server's refusal as it is, whereas token() wraps a
        // failed renewal in a credentials manager error.
        const auto* refusal = dynamic_cast<const identity::AuthenticationError*>(error.get());
        ASSERT_TRUE(refusal) << error->description();
        EXPECT_EQ(refusal->statusCode(), c.status);
        const auto events = test_support::authAnalytics().take();
        if (c.logsOut) {
            const auto* action = logoutAction(events);
            ASSERT_TRUE(action);
            EXPECT_EQ(action->logout_type(), pb::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT);
            EXPECT_EQ(action->reason(), pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE);
            // Location is set only for user-initiated logouts, so a forced one has to leave the
            // field unset.
            EXPECT_FALSE(action->has_location());
            EXPECT_EQ(action->reason_v2(), pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE);
            EXPECT_EQ(names(events).front(), "quorrel_ios_auth_logout");
            EXPECT_FALSE(signedIn.storedCredentials());
            EXPECT_TRUE(signedIn.waitForState(isNoToken));
            EXPECT_FALSE(signedIn.auth->userID());
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(signedIn.storedCredentials());
            // Gives a wrongly queued noToken the chance to arrive before the state is checked.
            MainExecutor::shared().runUntilIdle();
            EXPECT_TRUE(isToken(signedIn.auth->authState()));
        }
    }
}

// Without a refresh token there is nothing to send, so the renewal fails with an error of its own.
// The credentials stay, since their access token may still be valid.
TEST_F(Auth0AuthTests, RenewalWithoutRefreshTokenFailsWithoutLogout) {
    rig.signIn();
    auto credentials = *rig.storedCredentials();
    credentials.refreshToken.reset();
    ASSERT_TRUE(rig.backEnd->credentialsManager().store(credentials));
    (void)test_support::authAnalytics().take();
    auto error = failureOf(rig.auth->renewCredentials());
    ASSERT_TRUE(error && asAuthError(*error));
    EXPECT_EQ(asAuthError(*error)->kind, AuthError::Case::missingRefreshToken);
    EXPECT_TRUE(test_support::authAnalytics().take().empty());
    EXPECT_TRUE(rig.storedCredentials());
}

// Signs out in three ways and signs in as someone else after each. A user ID or email remembered
// from the previous session would show up here.
TEST_F(Auth0AuthTests, TheNextPersonToSignInIsTheNewUser) {
    rig.signIn();
    ASSERT_TRUE(rig.waitForState(isToken));
    EXPECT_EQ(rig.auth->userID(), "user-1");

    struct Case {
        std::string name;
        std::function<void()> signOut;
    };
    // The cases run one after another on the same rig and use user-2, user-3 and user-4, so each
    // starts from the session left by the one before.
    int next = 2;
    const std::vector<Case> cases{
        {"logout", [&] { blockingWait(rig.auth->logOut(std::nullopt, {})); }},
        {"clearCredentials", [&] { blockingWait(rig.auth->clearCredentials()); }},
        {"token without credentials",
         [&] {
             // Clears the manager directly, behind the facade's back. The session then ends only
             // when token() finds nothing stored.
             ASSERT_TRUE(rig.backEnd->credentialsManager().clear());
             EXPECT_TRUE(failureOf(rig.auth->token()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.signOut();
        ASSERT_TRUE(rig.waitForState(isNoToken));
        EXPECT_FALSE(rig.auth->userID());
        const auto user = "user-" + std::to_string(next++);
        server.setAccessTokenClaims(test_support::userClaims(user, user + "@b.test"));
        rig.signIn();
        // Checked before waiting for the state: the new user ID has to be known as soon as the
        // sign-in returns. The email is read after the state has arrived.
        EXPECT_EQ(rig.auth->userID(), user);
        ASSERT_TRUE(rig.waitForState(isToken));
        EXPECT_EQ(rig.auth->email(), user + "@b.test");
    }
}

// When token() can't renew, the session ends and the failure is logged, but without the logout
// path that renewCredentials() takes for the same refusal.
TEST_F(Auth0AuthTests, ATokenWhoseRenewalFailsEndsTheSession) {
    signInNearExpiry();
    EXPECT_EQ(rig.auth->userID(), "user-1");
    // Set only after signing in, so the sign-in succeeds and just the coming refresh is refused.
    server.setRefreshTokensExpired(true);
    (void)test_support::takeLogEvents("auth");
    auto error = failureOf(rig.auth->token());
    ASSERT_TRUE(error);
    const auto* managerError = dynamic_cast<const identity::CredentialsManagerError*>(error.get());
    ASSERT_TRUE(managerError) << error->description();
    // The manager's error says only that the renewal failed. The server's HTTP status is looked
    // for in the logged description below.
    EXPECT_EQ(managerError->managerCode(), identity::CredentialsManagerError::Code::renewFailed);
    ASSERT_TRUE(rig.waitForState(isNoToken));
    EXPECT_FALSE(rig.auth->userID());
    const auto logs = test_support::takeLogEvents("auth");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0].message, "Encountered error from Auth0 credentials manager");
    EXPECT_EQ(logs[0].location.function, "token()");
    ASSERT_TRUE(logs[0].attributes);
    EXPECT_NE(logs[0].attributes->at("ios.auth0.error_description").description().find("HTTP 401"), std::string::npos);
    // token() refreshes by itself: no forced logout, nothing revoked.
    EXPECT_TRUE(server.revokedTokens().empty());
}

// The verification hook runs before storing, both on sign-in and on renewal. A set it refuses is
// discarded and the previous one stays in place.
TEST_F(Auth0AuthTests, VerificationRefusesCredentialsBeforeTheyAreStored) {
    auto seen = std::make_shared<std::vector<std::optional<std::string>>>();
    SignInRig strict(server, {.credentialsVerification = [seen](const identity::Credentials&,
                                                                const std::optional<std::string>& userID) {
                                  seen->push_back(userID);
                                  // The first call, from the sign-in, passes; the second, from the
                                  // renewal, throws.
                                  if (seen->size() > 1) throw TypedError<AuthError>(AuthError::plain(AuthError::Case::couldNotVerifyCredentials));
                              }});
    strict.signIn();
    const auto stored = strict.storedCredentials();
    auto error = failureOf(strict.auth->renewCredentials());
    ASSERT_TRUE(error && asAuthError(*error));
    EXPECT_EQ(asAuthError(*error)->kind, AuthError::Case::couldNotVerifyCredentials);
    EXPECT_EQ(strict.storedCredentials(), stored);
    // At sign-in no user is known yet, so the hook gets nullopt. At renewal it gets the current
    // user, which lets it compare the two.
    EXPECT_EQ(*seen, (std::vector<std::optional<std::string>>{std::nullopt, "user-1"}));
}

// Revocation needs the server, but signing out locally must not depend on it.
TEST_F(Auth0AuthTests, ARevokeThatFailsStillSignsOut) {
    rig.signIn();
    ASSERT_TRUE(rig.waitForState(isToken));
    rig.backEnd->setOnLogoutPerform([]() -> Async<void> { co_return; });
    // With the server stopped, the revoke request made by the logout can't succeed.
    server.stop();
    (void)test_support::takeLogEvents("auth");
    blockingWait(rig.backEnd->logOut({.shouldTrackLogoutAction = false}));
    EXPECT_FALSE(rig.storedCredentials());
    ASSERT_TRUE(rig.waitForState(isNoToken));
    bool logged = false;
    for (const auto& event : test_support::takeLogEvents("auth")) {
        // Accumulates over all events, so the expected log may come at any position among others.
        logged |= event.message == "Failed to revoke credentials on logout" && event.level == LogLevel::error;
    }
    EXPECT_TRUE(logged);
}

// A logout task that fails ends only itself: the logout still revokes,
// empties the keychain and ends signed out, whatever the task throws.
TEST_F(Auth0AuthTests, ALogoutWhoseTaskThrowsStillRevokesClearsAndSignsOut) {
    struct Case {
        std::string name;
        std::function<Async<void>()> task;
    };
    const std::vector<Case> cases{
        {"project error",
         []() -> Async<void> {
             // Suspends first, so this failure comes after the task has started running and left
             // its caller.
             co_await MainExecutor::shared().hop();
             throw TypedError<AuthError>(AuthError::plain(AuthError::Case::couldNotSaveCredentials));
         }},
        {"standard exception", []() -> Async<void> {
             // The co_return after the throw is never reached but makes the lambda a coroutine, so
             // the exception surfaces when the task is awaited. The last case has none and throws
             // from the call itself.
             throw std::runtime_error("the cache folder is gone");
             co_return;
         }},
        // Throws when called, before it has a task to await.
        {"throws when called", []() -> Async<void> { throw std::logic_error("not ready"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeIdentityServer service;
        service.setAccessTokenClaims(test_support::userClaims("user-1"));
        SignInRig signedIn(service);
        signedIn.signIn();
        ASSERT_TRUE(signedIn.waitForState(isToken));
        const auto refreshToken = *signedIn.storedCredentials()->refreshToken;
        // Counts a second, healthy task that is registered after the failing one and still has to
        // run.
        auto others = std::make_shared<std::atomic<int>>(0);
        signedIn.auth->addLogoutTask(Auth::LogoutTask::TaskType::transient, c.task);
        signedIn.auth->addLogoutTask(Auth::LogoutTask::TaskType::persistent, [others]() -> Async<void> {
            others->fetch_add(1);
            co_return;
        });
        (void)test_support::takeLogEvents("auth");

        // The logout as a whole must succeed: the task's error is logged and not passed on to the
        // caller.
        EXPECT_FALSE(failureOf(signedIn.auth->logOut(std::nullopt, {})));
        EXPECT_EQ(others->load(), 1);
        EXPECT_EQ(service.revokedTokens(), std::vector<std::string>{refreshToken});
        EXPECT_FALSE(signedIn.storedCredentials());
        EXPECT_TRUE(signedIn.waitForState(isNoToken));
        // The failing task was transient and is dropped although it threw; the persistent one
        // remains.
        EXPECT_EQ(signedIn.auth->logoutTasks().size(), 1u);
        int failures = 0;
        for (const auto& event : test_support::takeLogEvents("auth")) {
            if (event.message != "A log out task failed") continue;
            ++failures;
            EXPECT_EQ(event.level, LogLevel::error);
            EXPECT_TRUE(event.error);
        }
        // Exactly one failure is logged, so the healthy task adds none and the failing one is not
        // reported twice.
        EXPECT_EQ(failures, 1);
    }
}

// The forced logout of a spent refresh token takes the same path: a
// throwing task changes neither the logout nor the error the caller gets.
TEST_F(Auth0AuthTests, AForcedLogoutWhoseTaskThrowsStillSignsOut) {
    rig.signIn();
    ASSERT_TRUE(rig.waitForState(isToken));
    rig.auth->addLogoutTask(Auth::LogoutTask::TaskType::persistent, []() -> Async<void> {
        throw std::runtime_error("task failed");
        co_return;
    });
    // Makes the next renewal end in a 401 for an expired refresh token, which starts the forced
    // logout and with it the task above.
    server.setRefreshTokensExpired(true);
    auto error = failureOf(rig.auth->renewCredentials());
    ASSERT_TRUE(error);
    // Had the task's runtime_error replaced the refusal, this cast would give null.
    const auto* refusal = dynamic_cast<const identity::AuthenticationError*>(error.get());
    ASSERT_TRUE(refusal) << error->description();
    EXPECT_EQ(refusal->statusCode(), 401);
    EXPECT_FALSE(rig.storedCredentials());
    EXPECT_TRUE(rig.waitForState(isNoToken));
}

// A logout handler of the back-end's own that throws: logged, and the
// logout goes on.
TEST_F(Auth0AuthTests, ALogoutHandlerThatThrowsIsLoggedAndTheLogoutGoesOn) {
    rig.signIn();
    ASSERT_TRUE(rig.waitForState(isToken));
    const auto refreshToken = *rig.storedCredentials()->refreshToken;
    // This handler belongs to the back-end, not to the facade's task list, so its failure is
    // logged under a different message than that of a single task.
    rig.backEnd->setOnLogoutPerform([]() -> Async<void> {
        throw TypedError<AuthError>(AuthError::plain(AuthError::Case::noValidCredentialsFound));
        co_return;
    });
    (void)test_support::takeLogEvents("auth");
    // Calls the back-end directly, so the handler set above is what runs.
    EXPECT_FALSE(failureOf(rig.backEnd->logOut({.shouldTrackLogoutAction = false})));
    EXPECT_EQ(server.revokedTokens(), std::vector<std::string>{refreshToken});
    EXPECT_FALSE(rig.storedCredentials());
    EXPECT_TRUE(rig.waitForState(isNoToken));
    bool logged = false;
    for (const auto& event : test_support::takeLogEvents("auth")) {
        logged |= event.message == "Log out tasks failed" && event.level == LogLevel::error && event.error;
    }
    EXPECT_TRUE(logged);
}

// An observer gets the current value on subscribing and then one delivery for each change, all on
// the main thread.
TEST_F(Auth0AuthTests, AStateIsPublishedOnceAndOnTheMainThread) {
    std::vector<std::optional<AuthState>> delivered;
    std::vector<bool> onMain;
    auto subscription = sink(rig.backEnd->authStatePublisher(), [&](const std::optional<AuthState>& state) {
        delivered.push_back(state);
        onMain.push_back(MainExecutor::isMainThread());
    });
    // The sign-in changes the state once. The two token() calls after it return the same
    // credentials and must not publish again.
    rig.signIn();
    (void)blockingWait(rig.backEnd->token());
    (void)blockingWait(rig.backEnd->token());
    MainExecutor::shared().runUntilIdle();
    // Two deliveries: the empty value given at subscription and the signed-in state.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_FALSE(delivered[0]);
    EXPECT_TRUE(isToken(delivered[1]));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    EXPECT_FALSE(blockingWait(rig.backEnd->hasSharedCredentials()));
    // The sign-in is over by now, so a callback URL is not accepted even though it carries a code
    // and a state.
    EXPECT_FALSE(rig.backEnd->handleRedirectDeepLink(*URL::parse(Constants::Auth::callbackURL() + "?code=c&state=s")));
}

}  // namespace auth0_auth_tests
