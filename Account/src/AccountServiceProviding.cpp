/*
 * Resolves an account's services from whatever the caller holds. A provider of an account ID is
 * first turned into a container through resolveAccountContainer, while a container provider hands
 * over its own; the container then selects a registration, and the registration yields the
 * service. The last two functions ask the account manager instead.
 */
#include "nvk/AccountServiceProviding.h"

#include "nvk/AccountContextRegistrations.h"
#include "nvk/AccountDataProvider.h"
#include "nvk/AccountManagerProtocol.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/AccountManager.h"
#include "nvk/AccountWebSocketRegistration.h"
#include "nvk/ActiveUserWorkspaceManager.h"

namespace nvk {

// The build fails here if either Dependencies type stops meeting the concepts it has to satisfy.
static_assert(AccountStatusResponseCacheStoreProviding<AccountManager::Dependencies> &&
              AccountStatusRefreshObserverProviding<AccountManager::Dependencies> &&
              ActiveUserWorkspaceManagerProviding<AccountManager::Dependencies>);
static_assert(AccountManagerFactoryProviding<DefaultActiveUserWorkspaceManager::Dependencies> &&
              CurrentUserIDForMigrationProviding<DefaultActiveUserWorkspaceManager::Dependencies>);

std::shared_ptr<AccountContainer> accountContainer(const AccountIDProviding& provider) {
    return resolveAccountContainer(provider.accountID());
}

std::shared_ptr<API> api(const AccountIDProviding& provider) {
    return mainActorValue(apiRegistration(*accountContainer(provider)));
}

std::shared_ptr<WebSocketService> webSocketService(const AccountIDProviding& provider) {
    return mainActorValue(webSocketServiceRegistration(*accountContainer(provider)));
}

std::shared_ptr<AccountDataProviderProtocol> accountDataProvider(const AccountContainerProviding& provider) {
    return mainActorValue(accountDataProviderRegistration(*provider.accountContainer()));
}

std::shared_ptr<AccountDataStorage> accountDataStorage(const AccountContainerProviding& provider) {
    // This registration is called directly, whereas the other registrations here are read through
    // mainActorValue.
    return accountDataStorageRegistration(*provider.accountContainer())();
}

std::shared_ptr<const AnalyticsProtocol> analytics(const AccountContainerProviding& provider) {
    return mainActorValue(analyticsRegistration(*provider.accountContainer()));
}

std::shared_ptr<AccountSettingsService> accountSettingsService(const AccountContainerProviding& provider) {
    return mainActorValue(accountSettingsServiceRegistration(*provider.accountContainer()));
}

std::shared_ptr<AccountContainer> accountContainer(AccountManagerProtocol& manager, const UserWorkspaceID& accountID) {
    // Just the workspace part of the ID reaches the manager; the user ID plays no part in this
    // lookup.
    return manager.accountContainer(accountID.workspaceID);
}

std::vector<Account> currentAccounts(const AccountManagerProtocol& manager) {
    // A snapshot of the publisher's current list: later account changes do not reach the returned
    // vector.
    return manager.accountsPublisher()->value();
}

}  // namespace nvk
