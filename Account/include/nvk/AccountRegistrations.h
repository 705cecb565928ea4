#pragma once
// What the account layer registers in a person's container and in the
// shared container, and the lookups from a person or an account to its
// services.
//
// In a user container (default scope, one per person):
//   "accountStatusResponseCacheStore"  the person's status cache; an older
//                                      unscoped item moves to it only when
//                                      the shared "legacyCurrentUserStore"
//                                      names this person
//   "accountManager"                   a wrapper building the person's
//                                      AccountManager on its first
//                                      main-thread read
// In the shared container (singleton):
//   "activeUserWorkspaceManager"       a wrapper building the selection on
//                                      the standard suite; it reaches each
//                                      person's manager through that
//                                      person's container
//
// Registrations never fail. The lookups run on the main executor.

#include "nvk/AccountManagerProtocol.h"
#include "nvk/AccountStatusResponseCacheStore.h"
#include "nvk/ActiveUserWorkspaceManager.h"
#include "nvk/Scopes.h"

#include <memory>

namespace nvk {

class UserIDProviding;
class UserContainerProviding;

Factory<std::shared_ptr<AccountStatusResponseCacheStoreProtocol>> accountStatusResponseCacheStoreRegistration(
    const UserContainer& container);
MainActorRegistration<std::shared_ptr<AccountManagerProtocol>> accountManagerRegistration(
    const UserContainer& container);
MainActorRegistration<std::shared_ptr<ActiveUserWorkspaceManager>> activeUserWorkspaceManagerRegistration(
    const Container& container = Container::shared());

// What the shared "activeUserWorkspaceManager" is built with: a person's
// manager through the person's container, the older selection's owner from
// "legacyCurrentUserStore", the standard suite.
DefaultActiveUserWorkspaceManager::Dependencies activeUserWorkspaceManagerDependencies(
    const Container& container = Container::shared());

// The account's container: the person's manager makes or keeps it.
std::shared_ptr<AccountContainer> resolveAccountContainer(const WorkspaceID& workspaceID,
                                                          const UserContainer& container);
std::shared_ptr<AccountContainer> resolveAccountContainer(const UserWorkspaceID& accountID);
// The person's account manager, through container's "userManager".
std::shared_ptr<AccountManagerProtocol> resolveAccountManager(const UserID& userID,
                                                              const Container& container = Container::shared());
std::shared_ptr<AccountManagerProtocol> resolveAccountManager(const UserIDProviding& provider);
// `UserContainerProviding.accountManager`.
std::shared_ptr<AccountManagerProtocol> accountManager(const UserContainerProviding& provider);

}  // namespace nvk
