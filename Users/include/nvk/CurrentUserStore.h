#pragma once
// The keychain cache of each signed-in person's last fetched User, and the
// older clients' single item it replaces.
//
// Items live in the app-group keychain of service suffix "user_data_store"
// as binary property lists of User's coded form:
//   "last_current_user_response.<user id>"  one per person (written here)
//   "last_current_user_response"            left by older clients; read,
//                                           and deleted once migrated
// Building a KeychainCurrentUserStore migrates the old item to the
// person's key when it belongs to that person and the person has none yet;
// the migration runs under one process-wide lock, so stores built at the
// same time on several threads migrate one after the other.
//
// Nothing here throws: keychain and coding failures are logged at error
// level on the "user" log and absorbed. Reads go to the keychain every
// time. Any thread.

#include "nvk/Factory.h"
#include "nvk/Keychain.h"
#include "nvk/KeychainValueStore.h"
#include "nvk/Scopes.h"
#include "nvk/User.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class CurrentUserStore {
public:
    virtual ~CurrentUserStore() = default;
    virtual std::optional<User> lastCurrentUser() const = 0;
    // None deletes the item.
    virtual void setLastCurrentUser(const std::optional<User>& user) = 0;
    // Reads, lets body change the value, writes it back.
    template <class Body>
    void modifyLastCurrentUser(Body&& body) {
        auto value = lastCurrentUser();
        body(value);
        setLastCurrentUser(value);
    }
};

class CurrentUserStoreProviding {
public:
    virtual ~CurrentUserStoreProviding() = default;
    virtual std::shared_ptr<CurrentUserStore> currentUserStore() const = 0;
};

class LegacyCurrentUserStoreProviding {
public:
    virtual ~LegacyCurrentUserStoreProviding() = default;
    // The user ID of the old item when the store was built; never changes.
    virtual const std::optional<UserID>& currentUserIDForMigration() const = 0;
    virtual std::optional<User> legacyCurrentUserForMigration() const = 0;
    virtual void clearLegacyCurrentUserForMigration() const = 0;
};

inline constexpr std::string_view kUserDataStoreServiceSuffix = "user_data_store";
inline constexpr std::string_view kLegacyCurrentUserKey = "last_current_user_response";
// The per-user key: "last_current_user_response." + the user ID's text.
std::string currentUserKey(const UserID& userID);

class LegacyCurrentUserStore final : public LegacyCurrentUserStoreProviding {
public:
    // Reads the old item once; a missing or unreadable item leaves the ID
    // absent, without logging.
    explicit LegacyCurrentUserStore(Keychain keychain);

    const std::optional<UserID>& currentUserIDForMigration() const override { return currentUserIDForMigration_; }
    std::optional<User> legacyCurrentUserForMigration() const override;
    void clearLegacyCurrentUserForMigration() const override;

private:
    KeychainValueStore<User> legacyStore_;
    std::optional<UserID> currentUserIDForMigration_;
};

class KeychainCurrentUserStore final : public CurrentUserStore {
public:
    // Migrates the old item under the process-wide migration lock.
    KeychainCurrentUserStore(UserID userID, const LegacyCurrentUserStoreProviding& legacyStore,
                             Keychain keychain = userDataStoreKeychain());

    std::optional<User> lastCurrentUser() const override;
    void setLastCurrentUser(const std::optional<User>& user) override;

    const KeychainValueStore<User>& store() const { return store_; }

    // The app-group keychain of "user_data_store", not synchronizable.
    static Keychain userDataStoreKeychain();

private:
    void migrateLegacyValueToUserScopedKeyIfNeeded(const LegacyCurrentUserStoreProviding& legacyStore,
                                                   const UserID& userID);

    KeychainValueStore<User> store_;
};

// "legacyCurrentUserStore": the shared container's singleton over the
// app-group keychain "user_data_store".
Factory<std::shared_ptr<LegacyCurrentUserStoreProviding>> legacyCurrentUserStoreRegistration(
    const Container& container = Container::shared());

// "currentUserStore" of a user container (its default scope): the store of
// the container's person, with the shared container's legacy store.
Factory<std::shared_ptr<CurrentUserStore>> currentUserStoreRegistration(const UserContainer& container);
// The same registration in the container of userID's person.
Factory<std::shared_ptr<CurrentUserStore>> currentUserStoreRegistration(const Container& container, UserID userID);

}  // namespace nvk
