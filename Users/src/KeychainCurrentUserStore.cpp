/*
 * Keeps one person's User in the keychain under a key ending in the user ID, and moves a copy left
 * under the older, shared key to it. Building a KeychainCurrentUserStore runs that move first,
 * under a process-wide lock; afterwards its reads and writes touch only the person's own entry.
 * Keychain failures are logged and not passed on, so a failed read looks like an empty store to
 * the caller. The registrations at the end build the legacy store before the person's store, which
 * needs it only during construction.
 */
#include "nvk/CurrentUserStore.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/KeychainItemDeletion.h"

#include <mutex>

namespace nvk {

namespace {

// Guards only the migration, so that two stores built at once cannot copy
// or delete the old item twice.
std::mutex& migrationLock() {
    // Allocated once and never destroyed, so a store built while the process is shutting down
    // still finds a usable mutex.
    static auto* lock = new std::mutex();
    return *lock;
}

// Call only inside a catch block: elsewhere std::current_exception() is null and there is no error
// to convert.
ErrorPtr currentError() { return toError(std::current_exception()); }

}  // namespace

// For the ID "u1" the key is the legacy key followed by ".u1", so it can never equal the legacy
// key itself.
std::string currentUserKey(const UserID& userID) {
    return std::string(kLegacyCurrentUserKey) + "." + userID.rawValue();
}

Keychain KeychainCurrentUserStore::userDataStoreKeychain() {
    return appGroupKeychain(std::string(kUserDataStoreServiceSuffix), false);
}

LegacyCurrentUserStore::LegacyCurrentUserStore(Keychain keychain)
    : legacyStore_(std::move(keychain), std::string(kLegacyCurrentUserKey)) {
    // The ID is taken once, here; clearing the old item later does not change it. It stays absent
    // when there is no old item.
    try {
        if (auto user = legacyStore_.get()) currentUserIDForMigration_ = user->id;
    } catch (...) {
        // An unreadable old item names no one.
    }
}

// Reads the keychain afresh on each call, so a store built after the old item was cleared finds
// nothing to migrate. A failed read also gives absent, which ends the migration without deleting
// anything.
std::optional<User> LegacyCurrentUserStore::legacyCurrentUserForMigration() const {
    try {
        return legacyStore_.get();
    } catch (...) {
        userLog().error("Error retrieving legacy current user from keychain", {.error = currentError()},
                        LogCallSite("Users/KeychainCurrentUserStore", __LINE__, "legacyCurrentUserForMigration()"));
        return std::nullopt;
    }
}

void LegacyCurrentUserStore::clearLegacyCurrentUserForMigration() const {
    try {
        removeExistingItem(legacyStore_.keychain(), legacyStore_.key());
    } catch (...) {
        userLog().error("Error deleting legacy current user from keychain", {.error = currentError()},
                        LogCallSite("Users/KeychainCurrentUserStore", __LINE__, "clearLegacyCurrentUserForMigration()"));
    }
}

KeychainCurrentUserStore::KeychainCurrentUserStore(UserID userID, const LegacyCurrentUserStoreProviding& legacyStore,
                                                   Keychain keychain)
    : store_(std::move(keychain), currentUserKey(userID)) {
    // Held for the whole check, copy and delete. A second store for the same person waits here,
    // then finds the scoped entry and stops.
    std::lock_guard lock(migrationLock());
    migrateLegacyValueToUserScopedKeyIfNeeded(legacyStore, userID);
}

void KeychainCurrentUserStore::migrateLegacyValueToUserScopedKeyIfNeeded(
    const LegacyCurrentUserStoreProviding& legacyStore, const UserID& userID) {
    constexpr std::string_view function = "migrateLegacyValueToUserScopedKeyIfNeeded(using:userID:)";
    constexpr std::string_view file = "Users/KeychainCurrentUserStore";
    std::optional<User> own;
    try {
        own = store_.get();
    } catch (...) {
        userLog().error("Error reading user-scoped cached current user during migration", {.error = currentError()},
                        LogCallSite(file, __LINE__, function));
        // An unreadable entry may still exist, so it is not treated as missing: going on could
        // overwrite it with the older copy.
        return;
    }
    // The person's own entry wins over the old item, which is then left where it is.
    if (own) return;
    const auto legacy = legacyStore.legacyCurrentUserForMigration();
    if (!legacy) return;
    // With an old item of "u1" and a store for "u2", nothing is copied or deleted, so a later
    // store for "u1" can still take it over.
    if (legacy->id != userID) {
        userLog().assertionFailure("Found mismatched userIDs during migration", {}, LogCallSite(file, __LINE__, function));
        return;
    }
    try {
        store_.set(legacy);
    } catch (...) {
        userLog().error("Error migrating cached current user", {.error = currentError()},
                        LogCallSite(file, __LINE__, function));
        return;
    }
    // Reached only after the copy was written. Deleting first would lose the only cached user if
    // the write failed.
    legacyStore.clearLegacyCurrentUserForMigration();
}

std::optional<User> KeychainCurrentUserStore::lastCurrentUser() const {
    try {
        return store_.get();
    } catch (...) {
        userLog().error("Error retrieving cached current user", {.error = currentError()},
                        LogCallSite("Users/KeychainCurrentUserStore", __LINE__, "lastCurrentUser"));
        return std::nullopt;
    }
}

void KeychainCurrentUserStore::setLastCurrentUser(const std::optional<User>& user) {
    // Absent deletes the entry instead of storing an empty value. Neither branch tells the caller
    // about a failure; it shows only in the log.
    if (!user) {
        try {
            removeExistingItem(store_.keychain(), store_.key());
        } catch (...) {
            userLog().error("Error deleting cached current user", {.error = currentError()},
                            LogCallSite("Users/KeychainCurrentUserStore", __LINE__, "lastCurrentUser"));
        }
        return;
    }
    try {
        store_.set(user);
    } catch (...) {
        userLog().error("Error caching current user", {.error = currentError()},
                        LogCallSite("Users/KeychainCurrentUserStore", __LINE__, "lastCurrentUser"));
    }
}

Factory<std::shared_ptr<LegacyCurrentUserStoreProviding>> legacyCurrentUserStoreRegistration(const Container& container) {
    // The singleton scope lets the stores of different persons share one legacy store, whose
    // constructor reads the keychain.
    return Factory<std::shared_ptr<LegacyCurrentUserStoreProviding>>(
               container, "legacyCurrentUserStore",
               []() -> std::shared_ptr<LegacyCurrentUserStoreProviding> {
                   return std::make_shared<LegacyCurrentUserStore>(KeychainCurrentUserStore::userDataStoreKeychain());
               })
        .singleton();
}

Factory<std::shared_ptr<CurrentUserStore>> currentUserStoreRegistration(const UserContainer& container) {
    return currentUserStoreRegistration(container.container(), UserID(container.userIdentifier()));
}

Factory<std::shared_ptr<CurrentUserStore>> currentUserStoreRegistration(const Container& container, UserID userID) {
    // The ID is captured by value because the factory closure runs after this function has
    // returned.
    return Factory<std::shared_ptr<CurrentUserStore>>(
        container, "currentUserStore", [userID = std::move(userID)]() -> std::shared_ptr<CurrentUserStore> {
            const auto legacy = legacyCurrentUserStoreRegistration()();
            return std::make_shared<KeychainCurrentUserStore>(userID, *legacy);
        });
}

}  // namespace nvk
