/*
 * Runs the real repository against a fake API server and an in-memory keychain. A refresh gets a
 * token, requests the user, publishes it and writes it to the store, and a second call made
 * meanwhile joins the first. The tests seed the keychain, script the server, build the repository
 * and drive the main executor until the tasks finish. They then compare the current user, the
 * published values, the keychain item and the log, which can differ on purpose, for instance when
 * the user goes but the cached copy stays.
 */
#include "AuthRecorders.h"
#include "UsersTestSupport.h"
#include "nvk/APIError.h"
#include "nvk/AuthError.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/Sink.h"
#include "nvk/UserRepository.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace user_repository_tests {

using test::ScriptedResponse;
using test_support::takeUserLog;

// Throws and catches at once, because the error is wanted as an ErrorPtr made from a real
// exception.
ErrorPtr noValidCredentials() {
    try {
        throwAuthError(AuthError::Case::noValidCredentialsFound);
    } catch (...) {
        return toError(std::current_exception());
    }
}

class UserRepositoryTests : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::setUpUsersProcess();
        // The executor is shared by the whole process, so the static initialiser switches its
        // clock once, in the first SetUp, and later tests skip it.
        static const bool virtualClock = [] {
            MainExecutor::shared().useVirtualClock();
            return true;
        }();
        (void)virtualClock;
        (void)takeUserLog();
    }

    // Builds a new client and store on the present keychain. A user meant to be cached has to be
    // written before this call, since the repository starts out with it. A tokenFailure makes the
    // token provider fail with that error; null means it does not.
    std::shared_ptr<DefaultUserRepository> makeRepository(ErrorPtr tokenFailure = nullptr) {
        api = test_support::fakeServiceAPI(server, std::make_shared<test_support::FixedTokenProvider>(tokenFailure));
        store = std::make_shared<KeychainCurrentUserStore>(UserID("user-7"), legacy, keychain);
        auto repository = std::make_shared<DefaultUserRepository>(DefaultUserRepositoryDependencies(api, store));
        sink(repository->currentUserPublisher(), [this](const std::optional<User>& user) { published.push_back(user); })
            .store(bag);
        sink(repository->isRefreshingUserPublisher(), [this](bool value) { refreshing.push_back(value); }).store(bag);
        return repository;
    }

    // Starts a refresh on the main executor.
    static Task<void> refresh(const std::shared_ptr<DefaultUserRepository>& repository) {
        // The lambda owns a share of the repository, so the task keeps it alive while it runs.
        return Task<void>(TaskOptions{.name = "refresh", .executor = MainExecutor::shared()},
                          [repository] { return repository->refreshCurrentUser(); });
    }

    // Reads through the store that makeRepository sets, so it can be used only after that call.
    std::optional<User> keychainUser() const { return store->lastCurrentUser(); }
    // Takes the messages out of the log, so the next call returns only what was logged since.
    std::vector<std::string> logMessages() {
        std::vector<std::string> texts;
        for (const auto& event : takeUserLog()) texts.push_back(event.message);
        return texts;
    }

    test::FakeAPIServer server;
    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
    // The backend, the keychain and the legacy store are each built from the one before, so their
    // order of declaration has to stay.
    Keychain keychain = test_support::userDataKeychain(backend);
    LegacyCurrentUserStore legacy{keychain};
    std::shared_ptr<AccountAgnosticAPI> api;
    std::shared_ptr<CurrentUserStore> store;
    std::vector<std::optional<User>> published;
    std::vector<bool> refreshing;
    // Destroyed first, so that no sink can write to the two vectors above once they are gone.
    std::vector<AnyCancellable> bag;
};

const std::string kBody = test_support::userBody("user-7", "Grace Hopper", "grace@example.com");

TEST_F(UserRepositoryTests, StartsWithTheCachedUserAndRefreshesIt) {
    const auto cached = test_support::fullUser("user-7");
    // Written through a temporary store with the same ID and keychain, as the fixture's own store
    // does not exist before makeRepository.
    KeychainCurrentUserStore(UserID("user-7"), legacy, keychain).setLastCurrentUser(cached);
    server.script("/backend-api/me", {ScriptedResponse{.body = kBody}});
    const auto repository = makeRepository();
    EXPECT_EQ(repository->currentUser(), cached);
    EXPECT_EQ(published, std::vector<std::optional<User>>{cached});

    const auto task = refresh(repository);
    test_support::drive([&] { return task.isFinished(); });
    ASSERT_TRUE(task.detailState()->result().isSuccess());
    ASSERT_TRUE(repository->currentUser());
    EXPECT_EQ(repository->currentUser()->fullName, "Grace Hopper");
    // The answer's single ID fills both id and auth0ID.
    EXPECT_EQ(repository->currentUser()->auth0ID, "user-7");
    EXPECT_EQ(keychainUser(), repository->currentUser());
    EXPECT_EQ(published.size(), 2u);
    // False on subscription, true when the refresh starts and false when it ends.
    EXPECT_EQ(refreshing, (std::vector<bool>{false, true, false}));

    // The same user again: nothing published, the item rewritten.
    const auto writes = backend->writeCount();
    const auto again = refresh(repository);
    test_support::drive([&] { return again.isFinished(); });
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(backend->writeCount(), writes + 1);
    EXPECT_TRUE(logMessages().empty());
}

TEST_F(UserRepositoryTests, CallsDuringARefreshJoinItsOneRequest) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        bool fails;
    };
    // The delay holds the request open so that the second call arrives while the first is still
    // waiting.
    const std::vector<Case> cases{
        {"answer", ScriptedResponse{.body = kBody, .delay = std::chrono::milliseconds(100)}, false},
        {"refused", ScriptedResponse{.status = 400, .body = R"({"detail":"no"})", .delay = std::chrono::milliseconds(100)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreshing.clear();
        // A new keychain for each round: the user stored by the successful case would otherwise be
        // the cached user of the refused one, which has to end with none.
        backend = std::make_shared<InMemoryKeychainBackend>();
        keychain = test_support::userDataKeychain(backend);
        server.script("/backend-api/me", {c.answer});
        // The server is the same in both rounds and keeps counting, so the requests are compared
        // with this number.
        const auto before = server.requests("/backend-api/me").size();
        const auto repository = makeRepository();
        const auto first = refresh(repository);
        const auto second = refresh(repository);
        test_support::drive([&] { return first.isFinished() && second.isFinished(); });
        EXPECT_EQ(server.requests("/backend-api/me").size(), before + 1);
        // Two calls make only one true, because joining a running refresh does not touch the flag.
        EXPECT_EQ(refreshing, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(first.detailState()->result().isSuccess(), !c.fails);
        EXPECT_EQ(second.detailState()->result().isSuccess(), !c.fails);
        EXPECT_EQ(repository->currentUser().has_value(), !c.fails);
        // Both calls fail in the refused case, yet the failure is logged once.
        EXPECT_EQ(logMessages(), c.fails ? std::vector<std::string>{"Error refreshing user"} : std::vector<std::string>{});
    }
}

TEST_F(UserRepositoryTests, WithoutValidCredentialsTheUserGoesAndTheCacheStays) {
    const auto cached = test_support::fullUser("user-7");
    KeychainCurrentUserStore(UserID("user-7"), legacy, keychain).setLastCurrentUser(cached);
    const auto repository = makeRepository(noValidCredentials());
    const auto task = refresh(repository);
    test_support::drive([&] { return task.isFinished(); });
    // Missing credentials are no failure to the caller, unlike the refused request above: the call
    // succeeds, the current user is emptied and the error only goes to the log.
    EXPECT_TRUE(task.detailState()->result().isSuccess());
    EXPECT_FALSE(repository->currentUser());
    EXPECT_EQ(keychainUser(), cached);
    // The token is asked for first, so its failure ends the refresh before a request is sent.
    EXPECT_TRUE(server.requests("/backend-api/me").empty());
    const auto log = takeUserLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "Error refreshing user");
    EXPECT_EQ(log[0].level, LogLevel::error);
    EXPECT_EQ(log[0].location.function, "refreshCurrentUser()");
    EXPECT_EQ(log[0].location.file, "Users/UserRepository");
}

TEST_F(UserRepositoryTests, ClearingDuringARefreshCancelsItQuietly) {
    const auto cached = test_support::fullUser("user-7");
    KeychainCurrentUserStore(UserID("user-7"), legacy, keychain).setLastCurrentUser(cached);
    // Held for 300 ms so that the clearing below falls inside the refresh.
    server.script("/backend-api/me", {ScriptedResponse{.body = kBody, .delay = std::chrono::milliseconds(300)}});
    const auto repository = makeRepository();
    const auto first = refresh(repository);
    auto& main = MainExecutor::shared();
    // Polled: runUntil looks again only when a main job runs, and none runs
    // while the answer is held.
    ASSERT_TRUE(test_support::eventually([&] { return !server.requests("/backend-api/me").empty(); }));
    ASSERT_TRUE(repository->isRefreshingUser());
    const auto joined = refresh(repository);
    // Lets the second call get as far as joining, so that clearing meets two waiting callers.
    main.runUntilIdle();
    repository->clearCurrentUser();
    EXPECT_FALSE(keychainUser());
    test_support::drive([&] { return first.isFinished() && joined.isFinished(); });
    // Cancelling through clearCurrentUser ends both the first and the joined call without an
    // error.
    EXPECT_TRUE(first.detailState()->result().isSuccess());
    EXPECT_TRUE(joined.detailState()->result().isSuccess());
    // Clearing removes the stored copy only; the user the repository holds stays until a refresh
    // changes it.
    EXPECT_EQ(repository->currentUser(), cached);
    // Checked again after the tasks have ended, because the cancelled refresh must not write its
    // answer back to the keychain.
    EXPECT_FALSE(keychainUser());
    EXPECT_EQ(server.requests("/backend-api/me").size(), 1u);
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Error refreshing user"});

    // Clearing with nothing cached only logs the store's deletion error.
    repository->clearCurrentUser();
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Error deleting cached current user"});
    EXPECT_EQ(repository->currentUser(), cached);
}

}  // namespace user_repository_tests
