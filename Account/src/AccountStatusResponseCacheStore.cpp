/*
 * Keeps the last account status response in the keychain as property list bytes, under a key of
 * its own for each user. Making a store for a user first tries to move an item left under the
 * unscoped key, so the first read already finds it. Keychain and coding errors are logged and not
 * passed on; a failed read looks like an empty cache.
 */
#include "nvk/AccountStatusResponseCacheStore.h"

#include "nvk/AccountLog.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/KeychainItemDeletion.h"
#include "nvk/PropertyListCoders.h"

#include <mutex>

namespace nvk {

namespace {

bool isItemNotFound(const ErrorPtr& error) {
    // A null error or one of another type gives a null cast and so counts as a real failure.
    const auto* keychain = dynamic_cast<const KeychainError*>(error.get());
    return keychain && keychain->isItemNotFound();
}

// Serves only the move of the unscoped item: two stores made at once (for
// two users) never move it concurrently.
std::mutex& migrationLock() {
    // Never destroyed, so it stays usable while other statics are torn down at exit.
    static auto* lock = new std::mutex();
    return *lock;
}

const LogCallSite kCacheStoreSite("Account/AccountStatusResponseCacheStore", 0, "AccountStatusResponseCacheStore");

}  // namespace

AccountStatusResponseCacheStore::AccountStatusResponseCacheStore(std::optional<UserID> userID,
                                                                 CurrentUserIDForMigration currentUserIDForMigration,
                                                                 std::optional<Keychain> keychain)
    : userID_(std::move(userID)),
      keychain_(keychain ? std::move(*keychain) : appGroupKeychain(AccountConstants::keychainService, false)) {
    // Without a user cacheKey() is the unscoped key itself, so there is nothing to move.
    if (userID_) migrateLegacyValueToUserScopedKeyIfNeeded(currentUserIDForMigration);
}

std::string AccountStatusResponseCacheStore::cacheKey() const {
    // For user "u1" this is the legacy key followed by ".u1".
    return userID_ ? std::string(legacyKey) + "." + userID_->rawValue() : std::string(legacyKey);
}

void AccountStatusResponseCacheStore::migrateLegacyValueToUserScopedKeyIfNeeded(
    const CurrentUserIDForMigration& currentUserIDForMigration) const {
    const std::lock_guard lock(migrationLock());
    const std::string scopedKey = cacheKey();
    try {
        (void)keychain_.data(scopedKey);
        return;
    } catch (...) {
        const auto error = toError(std::current_exception());
        // Only a missing scoped item leads on to the move. After any other error an item may well
        // exist, and moving would overwrite it.
        if (!isItemNotFound(error)) {
            accountLog().error("Error reading user-scoped account status response during migration", {.error = error},
                               kCacheStoreSite);
            return;
        }
    }
    try {
        const std::string bytes = keychain_.data(legacyKey);
        // Only the person the unscoped records belong to takes the item.
        const auto owner = currentUserIDForMigration ? currentUserIDForMigration() : std::nullopt;
        if (!owner || *owner != *userID_) return;
        // Write first, then remove: if the write throws, the unscoped item remains and the next
        // store made for this user tries again.
        keychain_.setData(bytes, scopedKey);
        keychain_.remove(legacyKey);
    } catch (...) {
        const auto error = toError(std::current_exception());
        if (!isItemNotFound(error)) {
            accountLog().error("Error migrating account status response cache", {.error = error}, kCacheStoreSite);
        }
    }
}

std::optional<AccountStatusResponse> AccountStatusResponseCacheStore::lastAccountStatusResponse() const {
    try {
        const std::string bytes = keychain_.data(cacheKey());
        // Bytes that do not decode are logged as an error and stay in the keychain.
        return PropertyListDecoder().decode<AccountStatusResponse>(bytes);
    } catch (...) {
        const auto error = toError(std::current_exception());
        if (!isItemNotFound(error)) {
            accountLog().error("Error retrieving account status response", {.error = error}, kCacheStoreSite);
        }
        return std::nullopt;
    }
}

void AccountStatusResponseCacheStore::setLastAccountStatusResponse(
    const std::optional<AccountStatusResponse>& response) {
    if (response) {
        try {
            // Encoding comes before the write, so a failure to encode leaves the stored item as it
            // was.
            keychain_.setData(PropertyListEncoder().encode(*response), cacheKey());
        } catch (...) {
            accountLog().error("Error caching account status response", {.error = toError(std::current_exception())},
                               kCacheStoreSite);
        }
        return;
    }
    try {
        // A missing item is not filtered out here, so clearing an empty cache logs an error.
        removeExistingItem(keychain_, cacheKey());
    } catch (...) {
        accountLog().error("Error deleting account status response", {.error = toError(std::current_exception())},
                           kCacheStoreSite);
    }
}

}  // namespace nvk
