/*
 * Checks how the per-user keychain store takes over the single item left by older clients, and how
 * it behaves when the keychain fails. Tests seed an in-memory backend, build a legacy store and
 * then one or more user stores, whose constructor does the migration, and compare the items left
 * behind with the log messages. The order matters: the legacy store reads the old owner's id when
 * it is built, so the old item has to be written before it.
 */
#include "UsersTestSupport.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/PropertyListCoders.h"

#include <gtest/gtest.h>

#include <thread>

using namespace nvk;

namespace current_user_store_tests {

using test_support::fullUser;
using test_support::takeUserLog;

class CurrentUserStoreTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages left by an earlier test are drained right after this, since the log outlives a
        // single fixture.
        test_support::setUpUsersProcess();
        (void)takeUserLog();
    }

    KeychainItemKey itemKey(const std::string& account) const {
        return {keychain.service(), account, keychain.accessGroup()};
    }
    // Reads the backend directly, so the check does not pass through the store under test or add
    // to its log. A damaged item makes the decoder throw here instead of giving nullopt.
    std::optional<User> stored(const std::string& account) const {
        const auto item = backend->item(itemKey(account));
        if (!item) return std::nullopt;
        return PropertyListDecoder().decode<User>(item->data);
    }
    // Writes under the key without a user suffix, which is the old item; per-user items add a dot
    // and the id, as in "last_current_user_response.a".
    void storeLegacy(const User& user) const { keychain.setData(PropertyListEncoder().encode(user), "last_current_user_response"); }
    // Empties the log as it reads, so a test sees just the messages since its previous call.
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& event : takeUserLog()) texts.push_back(event.kind + ": " + event.message);
        return texts;
    }

    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
    // Declared after backend because its initialiser uses it.
    Keychain keychain = test_support::userDataKeychain(backend);
};

// The old item moves when its owner is the store's user and that user has no item yet. In the
// other rows it stays where it is, and a different owner is reported unless an own item already
// settles the matter.
TEST_F(CurrentUserStoreTests, MigrationOfTheOlderClientsItem) {
    struct Case {
        const char* name;
        std::optional<std::string> legacyOwner;
        bool ownItemPresent;
        // After a store for "a" is built:
        bool ownIsLegacyUser;
        bool legacyStays;
        std::vector<std::string> log;
    };
    // The second and last rows differ only in the own item: without one, user a gets the old data
    // and the old item goes; with one, a keeps its own data and the old item stays.
    const std::vector<Case> cases{
        {"no old item", std::nullopt, false, false, false, {}},
        {"same user", "a", false, true, false, {}},
        {"another user", "b", false, false, true, {"assertion: Found mismatched userIDs during migration"}},
        {"own item present", "b", true, false, true, {}},
        {"own item present, same user", "a", true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend per row keeps the items of one case from deciding the next.
        backend = std::make_shared<InMemoryKeychainBackend>();
        keychain = test_support::userDataKeychain(backend);
        // The "x" merely completes the object in the first row, where nothing is stored under the
        // old key.
        auto legacyUser = fullUser(c.legacyOwner.value_or("x"), "old@example.com");
        if (c.legacyOwner) storeLegacy(legacyUser);
        const auto ownUser = fullUser("a", "own@example.com");
        if (c.ownItemPresent) keychain.setData(PropertyListEncoder().encode(ownUser), "last_current_user_response.a");

        const LegacyCurrentUserStore legacy(keychain);
        EXPECT_EQ(legacy.currentUserIDForMigration(), c.legacyOwner ? std::optional<UserID>(UserID(*c.legacyOwner)) : std::nullopt);
        // Building the store is the action under test; the rest of the loop body looks at its
        // effects.
        const KeychainCurrentUserStore store(UserID("a"), legacy, keychain);

        if (c.ownIsLegacyUser) EXPECT_EQ(store.lastCurrentUser(), legacyUser);
        else if (c.ownItemPresent) EXPECT_EQ(store.lastCurrentUser(), ownUser);
        else EXPECT_FALSE(store.lastCurrentUser());
        EXPECT_EQ(stored("last_current_user_response").has_value(), c.legacyStays);
        EXPECT_EQ(messages(), c.log);
        // The ID read at start stays after the old item went.
        EXPECT_EQ(legacy.currentUserIDForMigration().has_value(), c.legacyOwner.has_value());
    }
}

// A mismatch leaves the old item in place, so its owner can still claim it later from the same
// legacy store.
TEST_F(CurrentUserStoreTests, TheOwnerMigratesLaterAndOthersFindNothing) {
    storeLegacy(fullUser("b"));
    const LegacyCurrentUserStore legacy(keychain);
    const KeychainCurrentUserStore forA(UserID("a"), legacy, keychain);
    EXPECT_EQ(messages(), std::vector<std::string>{"assertion: Found mismatched userIDs during migration"});
    const KeychainCurrentUserStore forB(UserID("b"), legacy, keychain);
    EXPECT_EQ(stored("last_current_user_response.b"), fullUser("b"));
    EXPECT_FALSE(stored("last_current_user_response"));
    // By now b has moved the item, so c finds nothing to compare with and no mismatch is logged,
    // although the legacy store still remembers b's id.
    const KeychainCurrentUserStore forC(UserID("c"), legacy, keychain);
    EXPECT_FALSE(forC.lastCurrentUser());
    EXPECT_EQ(legacy.currentUserIDForMigration(), UserID("b"));
    EXPECT_TRUE(messages().empty());
}

// Three stores for the owner and three for another user race over one legacy item, all sharing the
// same legacy store.
TEST_F(CurrentUserStoreTests, StoresBuiltAtOnceMigrateOnce) {
    storeLegacy(fullUser("a"));
    const LegacyCurrentUserStore legacy(keychain);
    std::vector<std::thread> threads;
    std::atomic<int> built{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            // Even values of i give the owner and odd ones the other user, so both kinds are mixed
            // in the starting order.
            const KeychainCurrentUserStore store(UserID(i % 2 == 0 ? "a" : "other"), legacy, keychain);
            ++built;
        });
    }
    // Joining first means the checks see the state after every constructor has returned.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(built.load(), 6);
    EXPECT_EQ(stored("last_current_user_response.a"), fullUser("a"));
    EXPECT_FALSE(stored("last_current_user_response"));
    // Only the stores for "other" that ran before the move saw the old item;
    // no store failed to delete or copy it twice.
    for (const auto& text : messages()) EXPECT_EQ(text, "assertion: Found mismatched userIDs during migration");
}

TEST_F(CurrentUserStoreTests, ReadsWritesAndFailuresAreLoggedAndAbsorbed) {
    const LegacyCurrentUserStore legacy(keychain);
    KeychainCurrentUserStore store(UserID("a"), legacy, keychain);
    EXPECT_FALSE(store.lastCurrentUser());

    // Nothing is stored yet, so this delete fails; the store logs it and does not throw.
    store.setLastCurrentUser(std::nullopt);
    EXPECT_EQ(messages(), std::vector<std::string>{"log: Error deleting cached current user"});

    const auto user = fullUser("a");
    store.setLastCurrentUser(user);
    store.setLastCurrentUser(user);
    // Storing an equal user still writes, and the failed delete above is not counted, which gives
    // two.
    EXPECT_EQ(backend->writeCount(), 2);
    EXPECT_EQ(store.lastCurrentUser(), user);
    store.modifyLastCurrentUser([](std::optional<User>& value) { value->fullName = "Ada King"; });
    EXPECT_EQ(store.lastCurrentUser()->fullName, "Ada King");

    // Just the write is made to fail here, so the item from the earlier calls survives; reads are
    // made to fail separately below.
    backend->failWrites(KeychainError(KeychainError::interactionNotAllowedStatus));
    store.setLastCurrentUser(user);
    backend->failWrites(std::nullopt);
    backend->failReads(KeychainError(KeychainError::notAvailableStatus));
    EXPECT_FALSE(store.lastCurrentUser());
    backend->failReads(std::nullopt);
    EXPECT_EQ(messages(), (std::vector<std::string>{"log: Error caching current user", "log: Error retrieving cached current user"}));

    // A damaged item reads as a failure until a new user replaces it.
    keychain.setData("not a property list", "last_current_user_response.a");
    EXPECT_FALSE(store.lastCurrentUser());
    // Writing does not depend on decoding the old content, so a damaged item can be replaced.
    store.setLastCurrentUser(user);
    EXPECT_EQ(store.lastCurrentUser(), user);
    store.setLastCurrentUser(std::nullopt);
    EXPECT_FALSE(stored("last_current_user_response.a"));
    const auto log = takeUserLog();
    // The one entry comes from reading the damaged item; the write and the final delete of an
    // existing item add none.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "Error retrieving cached current user");
    EXPECT_EQ(log[0].location.function, "lastCurrentUser");
    EXPECT_EQ(log[0].location.file, "Users/KeychainCurrentUserStore");
    EXPECT_TRUE(log[0].error);
}

// An own item that cannot be read is not taken as absent. The migration stops, and the old item
// survives as the remaining readable copy.
TEST_F(CurrentUserStoreTests, AReadFailureStopsTheMigration) {
    storeLegacy(fullUser("a"));
    const LegacyCurrentUserStore legacy(keychain);
    // Written after the legacy store is built, but before the user store that will try to read it.
    keychain.setData("damaged", "last_current_user_response.a");
    const KeychainCurrentUserStore store(UserID("a"), legacy, keychain);
    const auto log = takeUserLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "Error reading user-scoped cached current user during migration");
    EXPECT_EQ(log[0].location.function, "migrateLegacyValueToUserScopedKeyIfNeeded(using:userID:)");
    EXPECT_TRUE(stored("last_current_user_response"));

    // An unreadable old item names no one and logs nothing at start.
    keychain.setData("damaged", "last_current_user_response");
    const LegacyCurrentUserStore damaged(keychain);
    EXPECT_FALSE(damaged.currentUserIDForMigration());
    EXPECT_TRUE(takeUserLog().empty());
    // Asking for the user itself reads the item again and logs the failure, unlike the quiet read
    // of the id at construction.
    EXPECT_FALSE(damaged.legacyCurrentUserForMigration());
    EXPECT_EQ(messages(), std::vector<std::string>{"log: Error retrieving legacy current user from keychain"});
}

}  // namespace current_user_store_tests
