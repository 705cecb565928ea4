#pragma once
// The last account-status response of one user, kept in the app-group
// keychain (service suffix "account_data_store") as a binary property list
// of the response's own coding keys, so that a restarted application has
// the user's accounts before the network answers.
//
// The item key is "last_account_info_response." + the user ID; a store
// without user ID uses the older, unscoped "last_account_info_response".
// A store with a user ID moves an unscoped item to its own key once, when
// it is made, but only when the unscoped item belongs to this user: the
// owner is the user the older current-user record names
// (`currentUserIDForMigration`). An item of anybody else, or of nobody
// known, stays where it is, so one person's accounts and promotion tokens
// never reach another's store. The move runs under a process-wide lock.
//
// Nothing is thrown: failures are logged on the account log and give
// nothing (reads) or leave the item as it was (writes).

#include "nvk/AccountStatusResponse.h"
#include "nvk/IdentifierTags.h"
#include "nvk/Keychain.h"
#include "nvk/Tagged.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

using UserID = Tagged<UserIDTag>;

struct AccountConstants {
    static constexpr const char* keychainService = "account_data_store";
};

class AccountStatusResponseCacheStoreProtocol {
public:
    virtual ~AccountStatusResponseCacheStoreProtocol() = default;
    virtual std::optional<AccountStatusResponse> lastAccountStatusResponse() const = 0;
    // Nothing deletes the item.
    virtual void setLastAccountStatusResponse(const std::optional<AccountStatusResponse>& response) = 0;
};

class AccountStatusResponseCacheStore final : public AccountStatusResponseCacheStoreProtocol {
public:
    // The user the unscoped item belongs to, read only when one exists.
    using CurrentUserIDForMigration = std::function<std::optional<UserID>()>;

    static constexpr const char* legacyKey = "last_account_info_response";

    // keychain: the app-group keychain for AccountConstants::keychainService
    // when absent.
    AccountStatusResponseCacheStore(std::optional<UserID> userID, CurrentUserIDForMigration currentUserIDForMigration,
                                    std::optional<Keychain> keychain = std::nullopt);

    std::optional<AccountStatusResponse> lastAccountStatusResponse() const override;
    void setLastAccountStatusResponse(const std::optional<AccountStatusResponse>& response) override;

    const std::optional<UserID>& userID() const noexcept { return userID_; }
    std::string cacheKey() const;

private:
    void migrateLegacyValueToUserScopedKeyIfNeeded(const CurrentUserIDForMigration& currentUserIDForMigration) const;

    std::optional<UserID> userID_;
    Keychain keychain_;
};

}  // namespace nvk
