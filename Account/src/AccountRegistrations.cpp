/*
 * Registers the account manager, its response cache and the active workspace selection, and offers
 * ways to reach them from IDs, containers or providers. The account manager and the selection
 * refer to each other: the manager's factory resolves the selection, while the selection receives
 * a function that resolves account managers by user. Lookups run from a user ID to the user
 * container, on to the account manager and, for an account container, through that manager by
 * workspace ID.
 */
#include "nvk/AccountRegistrations.h"

#include "nvk/AccountEndpoints.h"
#include "nvk/AccountManager.h"
#include "nvk/AccountStatusRefreshObserver.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/UserManager.h"

namespace nvk {

namespace {

// The person the older, unscoped items belong to (read when asked).
std::optional<UserID> currentUserIDForMigration() {
    return legacyCurrentUserStoreRegistration()()->currentUserIDForMigration();
}

Factory<std::shared_ptr<AccountStatusResponseCacheStoreProtocol>> cacheStoreRegistration(const Container& container,
                                                                                         UserID userID) {
    // The closure holds only the user ID, so a kept product or factory does not tie the container
    // to itself.
    return Factory<std::shared_ptr<AccountStatusResponseCacheStoreProtocol>>(
        container, "accountStatusResponseCacheStore",
        [userID = std::move(userID)]() -> std::shared_ptr<AccountStatusResponseCacheStoreProtocol> {
            return std::make_shared<AccountStatusResponseCacheStore>(userID, &currentUserIDForMigration);
        });
}

MainActorRegistration<std::shared_ptr<AccountManagerProtocol>> managerRegistration(const Container& container,
                                                                                  UserID userID) {
    // The container keeps the wrapper, so the wrapper reaches the container
    // weakly.
    const std::weak_ptr<ContainerManager> manager = container.managerPointer();
    return mainActorRegistration<std::shared_ptr<AccountManagerProtocol>>(
        container, "accountManager", [manager, userID]() -> std::shared_ptr<AccountManagerProtocol> {
            const auto owner = manager.lock();
            // Yields a null manager once the container manager has been destroyed.
            if (!owner) return nullptr;
            const Container same(owner);
            // The cache store is resolved in the same container and under the same name as the
            // public registration uses. A null accountAPI lets the AccountManager constructor
            // install the registered one.
            return AccountManager::make(
                {.accountRetrievalAPI = accountRetrievalAPIRegistration()(),
                 .accountStatusResponseCacheStore = cacheStoreRegistration(same, userID)(),
                 .accountStatusRefreshObserver = std::make_shared<DefaultAccountStatusRefreshObserver>(),
                 .activeUserWorkspaceManager = mainActorValue(activeUserWorkspaceManagerRegistration()),
                 .userID = userID,
                 .accountAPI = nullptr});
        });
}

}  // namespace

Factory<std::shared_ptr<AccountStatusResponseCacheStoreProtocol>> accountStatusResponseCacheStoreRegistration(
    const UserContainer& container) {
    return cacheStoreRegistration(container.container(), userID(container));
}

MainActorRegistration<std::shared_ptr<AccountManagerProtocol>> accountManagerRegistration(
    const UserContainer& container) {
    return managerRegistration(container.container(), userID(container));
}

DefaultActiveUserWorkspaceManager::Dependencies activeUserWorkspaceManagerDependencies(const Container& container) {
    // Copied because the closure may run long after the reference passed in has ended. Resolving
    // the account manager is put off until the closure is called with a user ID, so building these
    // dependencies does not build an account manager.
    const Container shared = container;
    return {.accountManagerFactory = [shared](const UserID& userID) { return resolveAccountManager(userID, shared); },
            .currentUserIDForMigration = &currentUserIDForMigration,
            .store = nullptr};
}

// Registered as a singleton because the selection spans users: account managers ask it for their
// own user's workspace and also check whose workspace is active now.
MainActorRegistration<std::shared_ptr<ActiveUserWorkspaceManager>> activeUserWorkspaceManagerRegistration(
    const Container& container) {
    const Container shared = container;
    return mainActorRegistration<std::shared_ptr<ActiveUserWorkspaceManager>>(
               container, "activeUserWorkspaceManager",
               [shared]() -> std::shared_ptr<ActiveUserWorkspaceManager> {
                   return std::make_shared<DefaultActiveUserWorkspaceManager>(
                       activeUserWorkspaceManagerDependencies(shared));
               })
        .singleton();
}

// Goes through the account manager, so the container is created on first request and later
// requests share it until log out.
std::shared_ptr<AccountContainer> resolveAccountContainer(const WorkspaceID& workspaceID,
                                                          const UserContainer& container) {
    return mainActorValue(accountManagerRegistration(container))->accountContainer(workspaceID);
}

std::shared_ptr<AccountContainer> resolveAccountContainer(const UserWorkspaceID& accountID) {
    // The temporary user container stays alive until this call returns.
    return resolveAccountContainer(accountID.workspaceID, *resolveUserContainer(accountID.userID));
}

std::shared_ptr<AccountManagerProtocol> resolveAccountManager(const UserID& userID, const Container& container) {
    return mainActorValue(accountManagerRegistration(*resolveUserContainer(userID, container)));
}

std::shared_ptr<AccountManagerProtocol> resolveAccountManager(const UserIDProviding& provider) {
    return resolveAccountManager(provider.userID());
}

// Uses the container the provider already holds, where the overload for ID providers has to look
// one up by user ID.
std::shared_ptr<AccountManagerProtocol> accountManager(const UserContainerProviding& provider) {
    return mainActorValue(accountManagerRegistration(*provider.userContainer()));
}

}  // namespace nvk
