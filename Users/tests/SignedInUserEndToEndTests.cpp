#include "AuthRecorders.h"
#include "FakeIdentityServer.h"
#include "UsersTestSupport.h"
#include "nvk/AuthRegistrations.h"
#include "nvk/AuthTokenProvider.h"
#include "nvk/BlockingWait.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/Sink.h"
#include "nvk/UserManager.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace signed_in_user_end_to_end_tests {

using test::ScriptedResponse;
using test_support::eventually;

const std::string kUserID = "e2e-user";

// The cached user of a person as the keychain holds it.
std::optional<User> keychainUser(const std::string& id) {
    const auto keychain = KeychainCurrentUserStore::userDataStoreKeychain();
    const auto item = test_support::setUpUsersProcess()->item(
        {keychain.service(), "last_current_user_response." + id, keychain.accessGroup()});
    if (!item) return std::nullopt;
    return PropertyListDecoder().decode<User>(item->data);
}

// Sign-in at the fake identity service, the current user at the fake API,
// the shared container's manager: sign-in, refresh, relaunch, logout.
TEST(SignedInUserEndToEndTests, AManagerFollowsSignInRefreshRelaunchAndLogout) {
    test_support::setUpUsersProcess();
    test::FakeIdentityServer identity;
    identity.setAccessTokenClaims(test_support::userClaims(kUserID, "ada@example.com"));
    identity.setSubject("auth0|" + kUserID);
    test_support::SignInRig rig(identity);
    registerMainActor<std::shared_ptr<Auth>>(authRegistration(), [auth = rig.auth] { return auth; });

    test::FakeAPIServer api;
    api.script("/backend-api/me", {ScriptedResponse{.body = test_support::userBody(kUserID, "Ada Lovelace", "ada@example.com")}});

    auto manager = sharedUserManager();
    std::vector<std::vector<User>> lists;
    auto subscription = sink(manager->usersPublisher(), [&](const std::vector<User>& users) { lists.push_back(users); });
    EXPECT_TRUE(manager->users().empty());
    // The person's client goes to the fake API, signed by the sign-in facade.
    const auto container = manager->userContainer(UserID(kUserID));
    const auto client = test_support::fakeServiceAPI(api, std::make_shared<AuthTokenProvider>(rig.auth));
    registerMainActor<std::shared_ptr<AccountAgnosticAPI>>(userAccountAgnosticAPIRegistration(*container),
                                                           [client] { return client; });

    // Sign-in: a placeholder.
    (void)rig.signIn();
    ASSERT_TRUE(eventually([&] { return !manager->users().empty(); }));
    EXPECT_EQ(manager->users(), std::vector<User>{User::placeholder(UserID(kUserID))});
    EXPECT_FALSE(keychainUser(kUserID));

    // The refresh replaces it and writes the keychain.
    const auto repository = userRepository(*container);
    Task<void> refresh(TaskOptions{.executor = MainExecutor::shared()}, [repository] { return repository->refreshCurrentUser(); });
    ASSERT_TRUE(eventually([&] { return refresh.isFinished(); }));
    EXPECT_TRUE(refresh.detailState()->result().isSuccess());
    ASSERT_EQ(manager->users().size(), 1u);
    const auto fetched = manager->users()[0];
    EXPECT_EQ(fetched.fullName, "Ada Lovelace");
    EXPECT_EQ(fetched.initials(), "AL");
    EXPECT_EQ(keychainUser(kUserID), fetched);
    EXPECT_EQ(lists.size(), 3u);
    const auto requests = api.requests("/backend-api/me");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + rig.auth->authState()->tokenValue()->accessToken());

    // A relaunch: a fresh manager (and so fresh containers and repositories)
    // lists the cached user before any request.
    subscription.cancel();
    manager.reset();
    ContainerManager::resetSingletons();
    manager = sharedUserManager();
    EXPECT_EQ(manager->users(), std::vector<User>{fetched});
    const auto relaunched = manager->userContainer(UserID(kUserID));
    EXPECT_NE(relaunched, container);
    EXPECT_EQ(userRepository(*relaunched)->currentUser(), fetched);
    EXPECT_EQ(api.requests("/backend-api/me").size(), 1u);

    // Logout empties the list and keeps the containers.
    blockingWait(rig.auth->logOut(std::nullopt, {}));
    ASSERT_TRUE(eventually([&] { return manager->users().empty(); }));
    EXPECT_EQ(manager->userContainer(UserID(kUserID)), relaunched);
    EXPECT_EQ(keychainUser(kUserID), fetched);

    authRegistration().reset();
    ContainerManager::resetSingletons();
}

}  // namespace signed_in_user_end_to_end_tests
