/*
 * Builds the feature flag service and flag manager for one account inside that account's
 * container. Both are tied to a user ID and workspace ID pair read from the container, and both
 * factories create the service through one shared helper, so it is registered under one name. The
 * final function starts from a bare ID pair, finds the account container and asks it for the
 * manager.
 */
#include "nvk/AccountFeatureFlagRegistrations.h"

#include "nvk/AccountRegistrations.h"

namespace nvk {

// Named after the file: the library is built in unity units.
namespace account_flag_registrations_cpp {

UserWorkspaceID flagServiceAccountID(const AccountContainer& container) {
    return UserWorkspaceID{UserID(container.userIdentifier()), WorkspaceID(container.accountIdentifier())};
}

Factory<std::shared_ptr<AccountFeatureFlagService>> serviceRegistration(const Container& container,
                                                                        UserWorkspaceID accountID) {
    return Factory<std::shared_ptr<AccountFeatureFlagService>>(
        container, "accountFeatureFlagService", [accountID = std::move(accountID)] {
            return std::make_shared<AccountFeatureFlagService>(accountID, AccountFeatureFlag::allFlags());
        });
}

}  // namespace account_flag_registrations_cpp

Factory<std::shared_ptr<AccountFeatureFlagService>> accountFeatureFlagServiceRegistration(
    const AccountContainer& container) {
    return account_flag_registrations_cpp::serviceRegistration(
        container.container(), account_flag_registrations_cpp::flagServiceAccountID(container));
}

Factory<std::shared_ptr<AccountFeatureFlagManager>> accountFeatureFlagManagerRegistration(
    const AccountContainer& container) {
    // The container keeps its products, so the factory reaches it weakly.
    const std::weak_ptr<ContainerManager> manager = container.container().managerPointer();
    // The ID pair is computed now and stored in the closure, which therefore holds no reference to
    // the account container.
    return Factory<std::shared_ptr<AccountFeatureFlagManager>>(
        container.container(), "accountFeatureFlagManager",
        [manager, accountID = account_flag_registrations_cpp::flagServiceAccountID(
                      container)]() -> std::shared_ptr<AccountFeatureFlagManager> {
            const auto owner = manager.lock();
            // Once the container manager is gone the factory yields null instead of a manager.
            if (!owner) return nullptr;
            return std::make_shared<AccountFeatureFlagManager>(
                account_flag_registrations_cpp::serviceRegistration(Container(owner), accountID)());
        });
}

std::shared_ptr<AccountFeatureFlagManager> resolveAccountFeatureFlagManager(const UserWorkspaceID& accountID) {
    // The temporary container pointer lives until the full expression ends, so the container
    // outlasts the factory call.
    return accountFeatureFlagManagerRegistration(*resolveAccountContainer(accountID))();
}

}  // namespace nvk
