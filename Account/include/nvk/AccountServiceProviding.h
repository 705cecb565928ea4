#pragma once
// The one-getter protocols through which a value hands out an account's
// services, and the conveniences that find those services in the account's
// container. Every convenience resolves at each call; the container's cache
// makes repeated calls return the same instance. Main executor, like the
// registrations they read.

#include "nvk/Account.h"
#include "nvk/AccountScopedResponseCache.h"
#include "nvk/Scopes.h"
#include "nvk/UserManager.h"

#include <concepts>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

class API;
class AnalyticsProtocol;
class AccountDataProviderProtocol;
class AccountDataStorage;
class AccountManagerProtocol;
class AccountSettingsService;
class AccountStatusRefreshObserver;
class AccountStatusResponseCacheStoreProtocol;
class ActiveUserWorkspaceManager;
class WebSocketService;

// What the account manager's and the active-workspace manager's dependency
// bundles hand out (they are plain structs; these name the fields).
template <class T>
concept AccountStatusResponseCacheStoreProviding = requires(const T& t) {
    { t.accountStatusResponseCacheStore } -> std::convertible_to<std::shared_ptr<AccountStatusResponseCacheStoreProtocol>>;
};
template <class T>
concept AccountStatusRefreshObserverProviding = requires(const T& t) {
    { t.accountStatusRefreshObserver } -> std::convertible_to<std::shared_ptr<AccountStatusRefreshObserver>>;
};
template <class T>
concept ActiveUserWorkspaceManagerProviding = requires(const T& t) {
    { t.activeUserWorkspaceManager } -> std::convertible_to<std::shared_ptr<ActiveUserWorkspaceManager>>;
};
template <class T>
concept AccountManagerFactoryProviding = requires(const T& t, const UserID& userID) {
    { t.accountManagerFactory(userID) } -> std::convertible_to<std::shared_ptr<AccountManagerProtocol>>;
};
template <class T>
concept CurrentUserIDForMigrationProviding = requires(const T& t) {
    { t.currentUserIDForMigration() } -> std::convertible_to<std::optional<UserID>>;
};

// A value that serves one account. Its user ID is always the account's.
class AccountIDProviding : public UserIDProviding {
public:
    virtual UserWorkspaceID accountID() const = 0;
    UserID userID() const final { return accountID().userID; }
};

class AccountManagerProviding {
public:
    virtual ~AccountManagerProviding() = default;
    virtual std::shared_ptr<AccountManagerProtocol> accountManager() const = 0;
};

class AccountContainerProviding {
public:
    virtual ~AccountContainerProviding() = default;
    virtual std::shared_ptr<AccountContainer> accountContainer() const = 0;
};

class APIProviding {
public:
    virtual ~APIProviding() = default;
    virtual std::shared_ptr<API> api() const = 0;
};

class AccountDataProviderProviding {
public:
    virtual ~AccountDataProviderProviding() = default;
    virtual std::shared_ptr<AccountDataProviderProtocol> accountDataProvider() const = 0;
};

class AccountDataStorageProviding {
public:
    virtual ~AccountDataStorageProviding() = default;
    virtual std::shared_ptr<AccountDataStorage> accountDataStorage() const = 0;
};

// An account's settings service. A type that also hands out its account's
// container can answer with accountSettingsService(const
// AccountContainerProviding&).
class AccountSettingsServiceProviding {
public:
    virtual ~AccountSettingsServiceProviding() = default;
    virtual std::shared_ptr<AccountSettingsService> accountSettingsService() const = 0;
};

// `AccountIDProviding.accountContainer`: through the person's container.
std::shared_ptr<AccountContainer> accountContainer(const AccountIDProviding& provider);
// `api` and `webSocketService` of a value that provides its account ID: the
// account container's "api" and "webSocketService".
std::shared_ptr<API> api(const AccountIDProviding& provider);
std::shared_ptr<WebSocketService> webSocketService(const AccountIDProviding& provider);

// Of a value that hands out its account container: that container's
// "accountDataProvider", "accountDataStorage", "analytics" and
// "accountSettingsService".
std::shared_ptr<AccountDataProviderProtocol> accountDataProvider(const AccountContainerProviding& provider);
std::shared_ptr<AccountDataStorage> accountDataStorage(const AccountContainerProviding& provider);
std::shared_ptr<const AnalyticsProtocol> analytics(const AccountContainerProviding& provider);
std::shared_ptr<AccountSettingsService> accountSettingsService(const AccountContainerProviding& provider);

// `AccountManagerProtocol.accountContainer(for:)` with a whole account ID:
// only its workspace counts.
std::shared_ptr<AccountContainer> accountContainer(AccountManagerProtocol& manager, const UserWorkspaceID& accountID);
// `AccountManagerProtocol.currentAccounts`: the manager's list as it is now.
std::vector<Account> currentAccounts(const AccountManagerProtocol& manager);

}  // namespace nvk
