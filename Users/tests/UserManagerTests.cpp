/*
 * Drives a user manager through authentication states and checks whom it lists, when it publishes
 * and how long its containers live. A subject feeds the states in, and the tests that sign someone
 * in first put a fake repository into that person's container, so the manager follows the fake.
 * The fake's subscriber count then shows whether the manager still listens to it. States and users
 * are delivered synchronously, so results are checked on the next line. The last test does without
 * the subject and exercises the mock manager instead.
 */
#include "UsersTestSupport.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Sink.h"
#include "nvk/UserManager.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace user_manager_tests {

using test_support::FakeUserRepository;
using test_support::tokenFor;

class UserManagerTests : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::setUpUsersProcess();
        (void)test_support::takeUserLog();
        // The publisher hands over its present value on subscription, so lists already holds one
        // empty list when a test body starts.
        sink(manager->usersPublisher(), [this](const std::vector<User>& users) { lists.push_back(users); }).store(bag);
    }

    // The person's container answers with a fake repository.
    std::shared_ptr<FakeUserRepository> fakeRepository(const std::string& id, std::optional<User> cached = std::nullopt) {
        // Call this before signIn. Asking the manager for the container creates it when there is
        // none yet, and the manager later returns that same container, with the registration in
        // it.
        auto repository = std::make_shared<FakeUserRepository>(std::move(cached));
        registerMainActor<std::shared_ptr<UserRepository>>(
            userRepositoryFactoryRegistration(*manager->userContainer(UserID(id))), [repository] { return repository; });
        return repository;
    }
    void signIn(const std::string& id) { states.send(AuthState::token(tokenFor(id))); }

    // Declared before the manager, whose initialiser reads it. Both exist before SetUp runs, which
    // is why SetUp can subscribe.
    CurrentValueSubject<std::optional<AuthState>> states{std::nullopt};
    std::shared_ptr<DefaultUserManager> manager = DefaultUserManager::make(eraseToAnyPublisher(states));
    std::vector<std::vector<User>> lists;
    // Declared last and so destroyed first, which ends the subscription before the lists it writes
    // to are gone.
    std::vector<AnyCancellable> bag;
};

TEST_F(UserManagerTests, ASignedInPersonIsListedAndFollowsTheRepository) {
    const auto repository = fakeRepository("m1");
    signIn("m1");
    // The repository has no user yet, so the manager lists a placeholder for the ID until one is
    // published.
    EXPECT_EQ(manager->users(), std::vector<User>{User::placeholder(UserID("m1"))});
    EXPECT_EQ(manager->userIDs(), std::vector<UserID>{UserID("m1")});
    const auto fetched = test_support::fullUser("m1");
    repository->publish(fetched);
    EXPECT_EQ(manager->users(), std::vector<User>{fetched});
    EXPECT_EQ(manager->user(UserID("m1")), fetched);
    EXPECT_FALSE(manager->user(UserID("other")));
    // Republished even when nothing else changed.
    repository->publish(fetched);
    // Four lists: the empty one from the subscription, the placeholder, and the fetched user
    // twice.
    EXPECT_EQ(lists.size(), 4u);
    // An absent user changes nothing.
    repository->publish(std::nullopt);
    EXPECT_EQ(lists.size(), 4u);
    EXPECT_TRUE(test_support::takeUserLog().empty());
}

TEST_F(UserManagerTests, ACachedUserIsListedAtOnceWithOneUntrackedWarning) {
    const auto cached = test_support::fullUser("m2");
    (void)fakeRepository("m2", cached);
    signIn("m2");
    EXPECT_EQ(manager->users(), std::vector<User>{cached});
    // The warning goes with the cached user: the test above starts without one and logs nothing.
    const auto log = test_support::takeUserLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].level, LogLevel::warn);
    EXPECT_EQ(log[0].message, "Untracked user changed: m2");
    EXPECT_EQ(log[0].location.function, "handleUserChanged(_:)");
    EXPECT_EQ(log[0].location.file, "Users/UserManager");
}

TEST_F(UserManagerTests, StatesWithoutAPersonEmptyTheListAndKeepTheContainers) {
    const auto repository = fakeRepository("m3");
    signIn("m3");
    const auto container = manager->userContainer(UserID("m3"));
    EXPECT_EQ(repository->subscriberCount(), 1u);
    // Three ways of having no person: a token with an empty user ID, a state without a token, and
    // no state at all.
    for (const auto& state : {std::optional<AuthState>(AuthState::token(tokenFor(""))),
                              std::optional<AuthState>(AuthState::noToken()), std::optional<AuthState>()}) {
        // Each state empties the list, so the person has to be signed in again for the next one.
        // In the first round this repeats the present person and changes nothing.
        signIn("m3");
        states.send(state);
        EXPECT_TRUE(manager->users().empty());
        EXPECT_EQ(repository->subscriberCount(), 0u);
        EXPECT_EQ(manager->userContainer(UserID("m3")), container);
    }
    // The repository lives on in the kept container, but nobody subscribes to it any more, so its
    // user must not bring the person back.
    repository->publish(test_support::fullUser("m3"));
    EXPECT_TRUE(manager->users().empty());
}

TEST_F(UserManagerTests, AnotherPersonReplacesTheFirstWhoseUpdatesStop) {
    const auto first = fakeRepository("m6", test_support::fullUser("m6"));
    const auto second = fakeRepository("m7");
    signIn("m6");
    const auto firstContainer = manager->userContainer(UserID("m6"));
    signIn("m7");
    EXPECT_EQ(manager->users(), std::vector<User>{User::placeholder(UserID("m7"))});
    EXPECT_EQ(first->subscriberCount(), 0u);
    EXPECT_EQ(second->subscriberCount(), 1u);
    EXPECT_EQ(manager->userContainer(UserID("m6")), firstContainer);
    (void)test_support::takeUserLog();
    // The log was emptied just before because signing in "m6" with a cached user leaves a warning.
    // What is checked here is that a late update of "m6" reaches neither the list nor the log.
    first->publish(test_support::fullUser("m6", "new@example.com"));
    EXPECT_EQ(manager->users(), std::vector<User>{User::placeholder(UserID("m7"))});
    EXPECT_TRUE(test_support::takeUserLog().empty());
}

TEST_F(UserManagerTests, AnEqualListOfIDsCausesNoWork) {
    (void)fakeRepository("m4");
    signIn("m4");
    const auto published = lists.size();
    signIn("m4");  // a renewed token of the same person
    states.send(AuthState::token(tokenFor("m4")));
    EXPECT_EQ(lists.size(), published);
    states.send(AuthState::noToken());
    states.send(std::nullopt);
    // No token and no state both mean an empty list of IDs, so only the first of the two
    // publishes: one more list, not two.
    EXPECT_EQ(lists.size(), published + 1);
}

TEST_F(UserManagerTests, ContainersAreKeptUntilRemovedAndResetThen) {
    const auto first = manager->userContainer(UserID("m5"));
    EXPECT_EQ(manager->userContainer(UserID("m5")), first);
    EXPECT_EQ(first->userIdentifier(), "m5");
    // The container already exists, so the fake is registered in the very object held as first.
    const auto repository = fakeRepository("m5");
    EXPECT_EQ(userRepository(*first), repository);
    manager->removeUserContainer(UserID("m5"));
    // Removing an ID that never had a container does nothing.
    manager->removeUserContainer(UserID("never-made"));
    const auto second = manager->userContainer(UserID("m5"));
    EXPECT_NE(second, first);
    // The removed container lost its registrations and cached services.
    EXPECT_EQ(first->manager().defaultScope(), nullptr);
    // The new container shares nothing with the removed one, so it needs a fake of its own.
    const auto again = fakeRepository("m5");
    EXPECT_EQ(userRepository(*second), again);
}

TEST_F(UserManagerTests, TheMockHoldsWhatIsSetAndResetsItsContainers) {
    // Runs whatever is still queued on the shared executor, so that the later run deals with this
    // test's fetch.
    MainExecutor::shared().runUntilIdle();
    std::shared_ptr<UserContainer> kept;
    {
        MockUserManager mock;
        std::vector<std::vector<User>> seen;
        auto subscription = sink(mock.usersPublisher(), [&](const std::vector<User>& users) { seen.push_back(users); });
        mock.setUsers({test_support::fullUser("a"), test_support::fullUser("b")});
        EXPECT_EQ(mock.userIDs(), (std::vector<UserID>{UserID("a"), UserID("b")}));
        EXPECT_EQ(mock.user(UserID("b")), test_support::fullUser("b"));
        // This sets the IDs alone: the users stay as they were, and the fetch below still returns
        // two of them.
        mock.setUserIDs({UserID("c")});
        EXPECT_EQ(mock.userIDs(), std::vector<UserID>{UserID("c")});
        EXPECT_EQ(seen.size(), 2u);
        kept = mock.userContainer(UserID("a"));
        EXPECT_EQ(mock.userContainer(UserID("a")), kept);
        mock.removeUserContainer(UserID("a"));
        // Unlike the real manager, the mock keeps its container through a removal.
        EXPECT_EQ(mock.userContainer(UserID("a")), kept);
        // The task refers to the mock by reference, so it has to finish before the enclosing block
        // ends.
        Task<std::vector<User>> fetch(TaskOptions{.executor = MainExecutor::shared()}, [&mock] { return mock.fetchUsers(); });
        MainExecutor::shared().runUntilIdle();
        ASSERT_TRUE(fetch.isFinished());
        EXPECT_EQ(fetch.detailState()->result().value()->size(), 2u);
        EXPECT_EQ(mock.madeRequests(), std::vector<MockUserManager::RequestType>{MockUserManager::RequestType::fetchUsers});
        // Gives the container a registration, so that there is something to lose when the mock
        // goes away.
        registerMainActor<std::shared_ptr<UserRepository>>(userRepositoryFactoryRegistration(*kept),
                                                           [] { return std::make_shared<FakeUserRepository>(); });
    }
    // The container outlives the mock through this pointer. Its missing default scope shows that
    // the mock's destruction reset it.
    EXPECT_EQ(kept->manager().defaultScope(), nullptr);
}

}  // namespace user_manager_tests
