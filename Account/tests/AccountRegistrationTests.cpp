/*
 * Checks that the shared registrations lead to one account manager and one response cache per
 * person, and that an older client's records pass to the person they name. The fixture swaps the
 * services that reach outside and plants an unscoped response and a bare workspace selection; the
 * tests then resolve objects by different routes and compare pointers. The older records are read
 * on resolving, so they have to be in place before a test's first resolve.
 */
#include "AccountAPITestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountDataProvider.h"
#include "nvk/AccountEndpoints.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/UserManager.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_registration_tests {

using account_test_support::FakeAccountAPI;
using account_test_support::response;

// The older current-user record, naming one person.
class NamedLegacyStore final : public LegacyCurrentUserStoreProviding {
public:
    explicit NamedLegacyStore(UserID owner) : owner_(std::move(owner)) {}
    // Returns a reference into the store, which is why the ID is kept as an optional member: an
    // optional made here would be gone when the caller reads it.
    const std::optional<UserID>& currentUserIDForMigration() const override { return owner_; }
    std::optional<User> legacyCurrentUserForMigration() const override { return std::nullopt; }
    void clearLegacyCurrentUserForMigration() const override {}

private:
    std::optional<UserID> owner_;
};

struct Person final : UserIDProviding {
    explicit Person(std::string text) : id(std::move(text)) {}
    UserID userID() const override { return UserID(id); }
    std::string id;
};

struct Holder final : UserContainerProviding {
    std::shared_ptr<UserContainer> held;
    std::shared_ptr<UserContainer> userContainer() const override { return held; }
};

// Keeps the list order, so comparing the result also checks how the accounts are sorted.
std::vector<std::string> ids(const std::vector<Account>& accounts) {
    std::vector<std::string> out;
    for (const auto& account : accounts) out.push_back(account.workspaceID.rawValue());
    return out;
}

// The shared container as an application has it, with the real user
// manager, except for the services that reach outside: the account API is
// a fake, the selection keeps its suite in memory, and the older records
// name "reg-a". The process keychain is in memory.
class AccountRegistrationTests : public ::testing::Test {
protected:
    void SetUp() override {
        account_api_test::setUpProcess();
        account_test_support::journal();
        nameLegacyOwner("reg-a");
        accountRetrievalAPIRegistration().registerFactory(
            [api = api]() -> std::shared_ptr<AccountRetrievalAPI> { return api; });
        // The capture copies the pointer, so a container removed through `users` is removed from
        // the same manager that the registrations resolve to.
        registerMainActor<std::shared_ptr<UserManager>>(userManagerRegistration(), [users = users] { return users; });
        // The older selection is a bare workspace ID with no user. It has to be stored before the
        // selection manager is first made, which pairs it with the legacy owner: "w2" becomes
        // reg-a with w2.
        suite->set(PropertyList(std::string("w2")), DefaultActiveUserWorkspaceManager::legacyActiveAccountIDKey);
        registerMainActor<std::shared_ptr<ActiveUserWorkspaceManager>>(
            activeUserWorkspaceManagerRegistration(), [suite = suite]() -> std::shared_ptr<ActiveUserWorkspaceManager> {
                auto dependencies = activeUserWorkspaceManagerDependencies();
                dependencies.store = suite;
                return std::make_shared<DefaultActiveUserWorkspaceManager>(std::move(dependencies));
            });
        // An older client's unscoped cache, which belongs to "reg-a".
        AccountStatusResponseCacheStore(std::nullopt, nullptr)
            .setLastAccountStatusResponse(response({{.id = "w1"}, {.id = "w2"}}, {"w1", "w2"}));
    }
    // Containers go first, while the registrations behind them still stand, and queued
    // main-executor work runs before those are reset.
    void TearDown() override {
        for (const auto* person : {"reg-a", "reg-b"}) users->removeUserContainer(UserID(person));
        MainExecutor::shared().runUntilIdle();
        // The scoped key is the unscoped one plus a dot and the user ID. Which of them exists
        // depends on whether the test moved the older response to reg-a; a leftover would be there
        // for the next test to read.
        for (const auto* key : {"last_account_info_response", "last_account_info_response.reg-a"}) {
            appGroupKeychain(AccountConstants::keychainService, false).remove(key);
        }
        // Factories registered in SetUp hold shared pointers to fixture members, so without the
        // resets later code would still be served this test's objects.
        activeUserWorkspaceManagerRegistration().reset();
        userManagerRegistration().reset();
        accountRetrievalAPIRegistration().reset();
        legacyCurrentUserStoreRegistration().reset();
    }

    // Captures the name by value because the factory runs after this call has returned. A test may
    // call it again to name another owner, as long as it has resolved nothing yet.
    static void nameLegacyOwner(const std::string& owner) {
        legacyCurrentUserStoreRegistration().registerFactory(
            [owner]() -> std::shared_ptr<LegacyCurrentUserStoreProviding> {
                return std::make_shared<NamedLegacyStore>(UserID(owner));
            });
    }

    std::shared_ptr<FakeAccountAPI> api = std::make_shared<FakeAccountAPI>();
    // Has to stay above `users`, whose initializer reads it: members are initialized in
    // declaration order.
    CurrentValueSubject<std::optional<AuthState>> states{std::nullopt};
    std::shared_ptr<UserManager> users = DefaultUserManager::make(eraseToAnyPublisher(states));
    UserDefaultsPtr suite = UserDefaults::make("account-registrations", std::nullopt);
};

TEST_F(AccountRegistrationTests, EachPersonsManagerIsFoundThroughTheirContainerAndStartsFromTheirOwnCache) {
    // The other person comes first and must not take the older cache.
    const auto other = resolveAccountManager(Person("reg-b"));
    EXPECT_TRUE(other->accountsPublisher()->value().empty());

    const auto manager = resolveAccountManager(Person("reg-a"));
    ASSERT_TRUE(manager);
    EXPECT_NE(manager, other);
    EXPECT_EQ(ids(manager->accountsPublisher()->value()), (std::vector<std::string>{"w1", "w2"}));
    // No call was made, so w1 and w2 came from the older cache and not from a fetch.
    EXPECT_EQ(api->calls(), 0);

    // One manager and one cache per person, whichever way they are reached.
    const auto container = users->userContainer(UserID("reg-a"));
    EXPECT_EQ(resolveAccountManager(UserID("reg-a")), manager);
    EXPECT_EQ(mainActorValue(accountManagerRegistration(*container)), manager);
    Holder holder;
    holder.held = container;
    EXPECT_EQ(accountManager(holder), manager);
    const auto cache = accountStatusResponseCacheStoreRegistration(*container)();
    EXPECT_EQ(accountStatusResponseCacheStoreRegistration(*container)(), cache);
    ASSERT_TRUE(cache->lastAccountStatusResponse());
    // The unscoped entry is gone: the response was moved to reg-a rather than copied, so no one
    // else can pick it up later.
    EXPECT_FALSE(AccountStatusResponseCacheStore(std::nullopt, nullptr).lastAccountStatusResponse());

    // The selection is shared, and the older workspace-only selection went
    // to the person the older records name.
    const auto selection = mainActorValue(activeUserWorkspaceManagerRegistration());
    EXPECT_EQ(selection->activeUserWorkspaceID(), (UserWorkspaceID{UserID("reg-a"), WorkspaceID("w2")}));
    EXPECT_EQ(activeUserWorkspaceManagerDependencies().accountManagerFactory(UserID("reg-a")), manager);

    // An account's container is the manager's, and its data provider finds
    // the listed account through the same manager.
    const auto accountContainer = resolveAccountContainer({UserID("reg-a"), WorkspaceID("w2")});
    EXPECT_EQ(accountContainer, manager->accountContainer(WorkspaceID("w2")));
    EXPECT_EQ(resolveAccountContainer(WorkspaceID("w2"), *container), accountContainer);
    const auto provider = mainActorValue(accountDataProviderRegistration(*accountContainer));
    EXPECT_EQ(provider->currentAccount(), *manager->account(WorkspaceID("w2")));
}

TEST_F(AccountRegistrationTests, ARefreshReachesThePersonsCacheAndANewContainerStartsFromIt) {
    const auto manager = resolveAccountManager(UserID("reg-a"));
    // The new w3 and the changed order set this answer apart from the older w1, w2 response, so
    // the check after the relaunch can't pass on the old data.
    api->script({{.seconds = 1, .response = response({{.id = "w3"}, {.id = "w1"}}, {"w3", "w1"})}});
    const auto refreshed =
        account_api_test::runOnMain<AccountManagerAccountInfo>([manager] { return manager->refreshAccounts(); });
    ASSERT_TRUE(refreshed.isSuccess());
    EXPECT_EQ(api->calls(), 1);

    // A relaunch: the person's container and everything in it made anew.
    users->removeUserContainer(UserID("reg-a"));
    const auto relaunched = resolveAccountManager(UserID("reg-a"));
    // The test still holds `manager`, so its address can't have been reused and differing pointers
    // do mean a new object.
    EXPECT_NE(relaunched, manager);
    EXPECT_EQ(ids(relaunched->accountsPublisher()->value()), (std::vector<std::string>{"w3", "w1"}));
    // Still the one call of the refresh: the new manager started from the response that the
    // refresh saved.
    EXPECT_EQ(api->calls(), 1);
}

TEST_F(AccountRegistrationTests, AnotherPersonsOlderCacheStaysWhereItIs) {
    // Replaces the fixture's owner before anything is resolved, so reg-a has no claim to the older
    // response.
    nameLegacyOwner("nobody");
    const auto manager = resolveAccountManager(Person("reg-a"));
    EXPECT_TRUE(manager->accountsPublisher()->value().empty());
    EXPECT_TRUE(AccountStatusResponseCacheStore(std::nullopt, nullptr).lastAccountStatusResponse());
}

}  // namespace account_registration_tests
}  // namespace nvk
