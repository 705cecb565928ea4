/*
 * Tests the response cache, the workspace selection and the refresh observer against an in-memory
 * keychain, a separate defaults store and fake account objects. The two rigs hold that storage, so
 * objects made from the same rig see each other's data, as they would after a relaunch. Many
 * checks compare the exact log lines recorded since the last takeAccountRecords call, so the order
 * of calls and takes within a test matters. Log lines left over from earlier tests are dropped at
 * the start.
 */
#include "AccountTestSupport.h"
#include "nvk/AccountStatusRefreshObserver.h"
#include "nvk/AccountStatusResponseCacheStore.h"
#include "nvk/ActiveUserWorkspaceManager.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

namespace nvk {
namespace account_cache_and_selection_tests {

using account_test_support::takeAccountRecords;

struct CacheRig {
    CacheRig() {
        account_test_support::journal();
        (void)takeAccountRecords();
    }
    Keychain keychain() const { return appGroupKeychain(AccountConstants::keychainService, false, backend); }
    // Returns the raw bytes, so tests can check items that would not decode. Any keychain error
    // reads as a missing item.
    std::optional<std::string> item(const std::string& key) const {
        try {
            return keychain().data(key);
        } catch (const KeychainError&) {
            return std::nullopt;
        }
    }
    void put(const std::string& key, const std::string& bytes) const { keychain().setData(bytes, key); }
    // Passing a user runs the migration inside this call, with legacyOwner as the person the
    // unscoped item belongs to. Every store gets the rig's backend.
    AccountStatusResponseCacheStore store(std::optional<std::string> user, std::optional<std::string> legacyOwner) const {
        return AccountStatusResponseCacheStore(user ? std::optional<UserID>(UserID(*user)) : std::nullopt,
                                               [legacyOwner]() -> std::optional<UserID> {
                                                   if (legacyOwner) return UserID(*legacyOwner);
                                                   return std::nullopt;
                                               },
                                               keychain());
    }

    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
    const AccountStatusResponse sample = account_test_support::response({{.id = "a"}, {.id = "b"}}, {"b", "a"});
    // Encoded from sample, so it must stay declared below it.
    const std::string sampleBytes = PropertyListEncoder().encode(sample);
};

// Each row builds the store of u1 and varies which items exist and who owns the unscoped one.
TEST(AccountStatusCacheTests, TheUnscopedItemMovesOnlyToItsOwnersStore) {
    const std::string legacy = "last_account_info_response";
    const std::string scoped = "last_account_info_response.u1";
    struct Row {
        const char* name;
        // What the keychain holds before the store is made.
        bool legacyItem, scopedItem;
        std::optional<std::string> owner;
        // What is expected afterwards: whether the unscoped item is still there, and whether the
        // scoped one now holds its bytes.
        bool legacyAfter, scopedIsLegacy;
    };
    // In the second row the scoped read finds nothing and the unscoped item is read, but its owner
    // u2 is not u1, so the move stops before writing. In the fourth row the scoped item ends the
    // migration at its first read.
    const Row rows[] = {
        {"the owner's store takes it", true, false, "u1", false, true},
        {"another person's store leaves it", true, false, "u2", true, false},
        {"nobody known: left", true, false, std::nullopt, true, false},
        {"a scoped item already there: both stay", true, true, "u1", true, false},
        {"nothing to move", false, false, "u1", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row gives it an empty keychain.
        CacheRig rig;
        if (row.legacyItem) rig.put(legacy, rig.sampleBytes);
        if (row.scopedItem) rig.put(scoped, "own");
        // The migration happens here, so both items must be in place before this line.
        const auto store = rig.store("u1", row.owner);
        EXPECT_EQ(rig.item(legacy).has_value(), row.legacyAfter);
        if (row.scopedIsLegacy) {
            EXPECT_EQ(rig.item(scoped), rig.sampleBytes);
            EXPECT_EQ(store.lastAccountStatusResponse(), rig.sample);
        } else {
            // Compares raw bytes, since "own" is not an encoded response. It must survive
            // unchanged, not be replaced by the unscoped item.
            EXPECT_EQ(rig.item(scoped), row.scopedItem ? std::optional<std::string>("own") : std::nullopt);
        }
        // In these rows the scoped read finds no item, which must not be logged.
        if (!row.scopedItem) {
            EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{});
        }
    }
}

TEST(AccountStatusCacheTests, ReadsWritesAndDeletesLogOnlyRealFailures) {
    CacheRig rig;
    // With no user the key has no suffix and no migration runs, although an owner is given.
    const auto unscoped = rig.store(std::nullopt, "u1");
    EXPECT_EQ(unscoped.cacheKey(), "last_account_info_response");
    auto store = rig.store("u1", std::nullopt);
    // An empty cache is an ordinary result: no value and no log line.
    EXPECT_EQ(store.lastAccountStatusResponse(), std::nullopt);
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{});

    store.setLastAccountStatusResponse(rig.sample);
    EXPECT_EQ(store.lastAccountStatusResponse(), rig.sample);
    // A new store (a relaunch) reads what the last one wrote.
    EXPECT_EQ(rig.store("u1", std::nullopt).lastAccountStatusResponse(), rig.sample);
    store.setLastAccountStatusResponse(std::nullopt);
    EXPECT_FALSE(rig.item("last_account_info_response.u1"));
    // The item is already gone, so this delete fails and is logged. The records are taken after
    // both deletes, so the single line also shows that the first one logged nothing.
    store.setLastAccountStatusResponse(std::nullopt);
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{"error:Error deleting account status response"});

    // The item exists but does not decode, which is logged, unlike a missing item.
    rig.put("last_account_info_response.u1", "not a property list");
    EXPECT_EQ(store.lastAccountStatusResponse(), std::nullopt);
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{"error:Error retrieving account status response"});

    // The setter must log the failed write and return normally; an exception leaving it would fail
    // the test.
    rig.backend->failWrites(KeychainError(-25308, "locked"));
    store.setLastAccountStatusResponse(rig.sample);
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{"error:Error caching account status response"});
    rig.backend->failWrites(std::nullopt);
}

struct SelectionRig {
    SelectionRig() {
        account_test_support::journal();
        (void)takeAccountRecords();
    }
    // The factory captures the rig itself, so a manager must not ask for accounts after its rig is
    // gone. It hands out the same fake account manager for every user.
    std::shared_ptr<DefaultActiveUserWorkspaceManager> make(std::optional<std::string> migrationUser = std::nullopt) {
        return std::make_shared<DefaultActiveUserWorkspaceManager>(DefaultActiveUserWorkspaceManager::Dependencies{
            .accountManagerFactory = [this](const UserID&) -> std::shared_ptr<AccountManagerProtocol> { return manager; },
            .currentUserIDForMigration = [migrationUser]() -> std::optional<UserID> {
                if (migrationUser) return UserID(*migrationUser);
                return std::nullopt;
            },
            .store = store});
    }
    // Looks into the store directly, so tests see what was persisted and not what the manager
    // holds in memory.
    std::optional<PropertyList> stored(const char* key) const { return store->object(key); }

    // Given to each manager as its store, which keeps the tests out of the standard defaults.
    UserDefaultsPtr store = UserDefaults::make("account-selection-tests", std::nullopt);
    std::shared_ptr<account_test_support::FakeAccountManager> manager =
        std::make_shared<account_test_support::FakeAccountManager>();
};

UserWorkspaceID pair(const char* user, const char* workspace) { return {UserID(user), WorkspaceID(workspace)}; }

TEST(ActiveUserWorkspaceTests, StartUpRestoresAndMigratesTheSelection) {
    {
        // Both keys: the pair is restored, the older key removed, no line.
        SelectionRig rig;
        // Written in its stored form, JSON text, so the test also pins the format that existing
        // installations would have on disk.
        rig.store->set(PropertyList(std::string(R"({"userID":"u1","workspaceID":"w1"})")), "activeUserWorkspaceID");
        rig.store->set(PropertyList(std::string("w-old")), "activeAccountID");
        // A migration user is on offer, but the stored pair has precedence: the result names u1,
        // not u9.
        const auto manager = rig.make("u9");
        EXPECT_EQ(manager->activeUserWorkspaceID(), pair("u1", "w1"));
        EXPECT_FALSE(rig.stored("activeAccountID"));
        EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{});
    }
    {
        // Only the older key: attributed to the named user and rewritten.
        SelectionRig rig;
        rig.store->set(PropertyList(std::string("w-old")), "activeAccountID");
        // No pair is stored, so the workspace "w-old" is joined with the migration user u9.
        const auto manager = rig.make("u9");
        EXPECT_EQ(manager->activeUserWorkspaceID(), pair("u9", "w-old"));
        EXPECT_FALSE(rig.stored("activeAccountID"));
        ASSERT_TRUE(rig.stored("activeUserWorkspaceID"));
        // Compares parsed JSON, so the order of the members in the stored text does not matter.
        EXPECT_EQ(nlohmann::json::parse(*rig.stored("activeUserWorkspaceID")->string()),
                  nlohmann::json::parse(R"({"userID":"u9","workspaceID":"w-old"})"));
    }
    {
        // Nobody to attribute it to: nothing selected, the older key kept.
        SelectionRig rig;
        rig.store->set(PropertyList(std::string("w-old")), "activeAccountID");
        const auto manager = rig.make(std::nullopt);
        EXPECT_EQ(manager->activeUserWorkspaceID(), std::nullopt);
        // Reading stops before the older key is cleared, so a later start that can name a user may
        // still migrate it.
        EXPECT_TRUE(rig.stored("activeAccountID"));
    }
}

TEST(ActiveUserWorkspaceTests, ChangesAreLoggedWrittenAndPublishedOnce) {
    SelectionRig rig;
    const auto manager = rig.make();
    std::vector<std::optional<UserWorkspaceID>> published;
    // Subscribing delivers the current value at once, which accounts for the leading empty entry
    // expected below.
    auto subscription = sink(manager->activeUserWorkspaceIDPublisher(),
                             [&](const std::optional<UserWorkspaceID>& value) { published.push_back(value); });
    std::vector<std::optional<WorkspaceID>> ofU2;
    auto u2 = sink(manager->activeWorkspaceIDPublisher(UserID("u2")),
                   [&](const std::optional<WorkspaceID>& value) { ofU2.push_back(value); });

    manager->setActiveUserWorkspaceID(pair("u1", "w1"));
    // The same pair again must cause no log line and no second value.
    manager->setActiveUserWorkspaceID(pair("u1", "w1"));
    // The selection belongs to u1, so clearing for u2 must change nothing.
    manager->clearActiveUserWorkspaceIDForUser(UserID("u2"));
    EXPECT_EQ(manager->activeWorkspaceID(UserID("u1")), WorkspaceID("w1"));
    EXPECT_EQ(manager->activeWorkspaceID(UserID("u2")), std::nullopt);
    manager->setActiveUserWorkspaceID(pair("u2", "w2"));
    manager->clearActiveUserWorkspaceIDForUser(UserID("u2"));

    EXPECT_EQ(published, (std::vector<std::optional<UserWorkspaceID>>{std::nullopt, pair("u1", "w1"), pair("u2", "w2"),
                                                                       std::nullopt}));
    // The selection of u1 maps to none for u2 and is dropped as a repeat of the first entry. Then
    // come "w2" and, after the clear, none again.
    EXPECT_EQ(ofU2, (std::vector<std::optional<WorkspaceID>>{std::nullopt, WorkspaceID("w2"), std::nullopt}));
    // Three effective changes give three lines; the repeat, the clear for the wrong user and the
    // start-up add none.
    EXPECT_EQ(takeAccountRecords(), (std::vector<std::string>{"info:Active workspace set: w1, user: u1",
                                                              "info:Active workspace set: w2, user: u2",
                                                              "info:Active workspace set: nil"}));
    // Clearing the selection also removes the stored key.
    EXPECT_FALSE(rig.stored("activeUserWorkspaceID"));
}

TEST(ActiveUserWorkspaceTests, TheActiveAccountFollowsTheSelectionAndTheList) {
    SelectionRig rig;
    const auto manager = rig.make();
    // Selected before the fake list contains "w2", so the lookup has to succeed later.
    manager->setActiveUserWorkspaceID(pair("u1", "w2"));
    std::vector<std::optional<std::string>> seen;
    auto subscription = sink(manager->activeAccountPublisher(UserID("u1")), [&](const std::optional<Account>& value) {
        seen.push_back(value ? std::optional<std::string>(value->workspaceID.rawValue()) : std::nullopt);
    });
    const auto w1 = Account::make(account_test_support::entry({.id = "w1"}));
    const auto w2 = Account::make(account_test_support::entry({.id = "w2"}));
    // With w1 alone the lookup gives none, which repeats the first value and is dropped. Adding w2
    // yields it, and the reordered list finds the same account, so nothing more is sent.
    rig.manager->setAccounts({w1});
    rig.manager->setAccounts({w1, w2});
    rig.manager->setAccounts({w2, w1});
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "w2"}));
}

TEST(AccountStatusRefreshObserverTests, OnlyPaymentRequiredRaisesOneRefresh) {
    account_test_support::journal();
    (void)takeAccountRecords();
    DefaultAccountStatusRefreshObserver observer;
    int refreshes = 0;
    auto subscription = sink(observer.refreshAccountsPublisher(), [&](const Void&) { ++refreshes; });
    const auto api = std::make_shared<account_test_support::FakeAccountAPI>();
    observer.startAccountStatusRefreshObservation(WorkspaceID("w1"), api);
    // Had this added a second subscription, the 402 below would count two refreshes instead of
    // one.
    observer.startAccountStatusRefreshObservation(WorkspaceID("w1"), api);
    EXPECT_EQ(observer.observationCount(), 1U);

    // None of these passes the filter for 402, so the count must stay at zero.
    for (const std::optional<int> status : {std::optional<int>(401), std::optional<int>(500), std::optional<int>()}) {
        api->publish(status);
    }
    EXPECT_EQ(refreshes, 0);
    api->publish(402);
    EXPECT_EQ(refreshes, 1);
    // One line for the 402 and none for the values before it, since logging sits behind the
    // filter.
    EXPECT_EQ(takeAccountRecords(),
              std::vector<std::string>{
                  "info:Request to api(https://api.example/backend-api/x) failed with 402. Refreshing accounts"});
    observer.stopAllAccountStatusRefreshObservations();
    // The test still listens to the observer's publisher, so an unchanged count shows that the
    // link from the API was cut.
    api->publish(402);
    EXPECT_EQ(refreshes, 1);
}

}  // namespace account_cache_and_selection_tests
}  // namespace nvk
