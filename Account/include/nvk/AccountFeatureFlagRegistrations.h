#pragma once
// The account container's flag service and manager, and the lookup of an
// account's flag manager.
//
// In an account container (default scope: one per container):
//   "accountFeatureFlagService"  an AccountFeatureFlagService for the
//                                container's (user, workspace), restoring
//                                AccountFeatureFlag::allFlags(), with the
//                                default loader
//   "accountFeatureFlagManager"  the manager over that container's service,
//                                no log-context provider

#include "nvk/AccountFeatureFlags.h"
#include "nvk/Factory.h"
#include "nvk/Scopes.h"

#include <memory>

namespace nvk {

Factory<std::shared_ptr<AccountFeatureFlagService>> accountFeatureFlagServiceRegistration(
    const AccountContainer& container);
Factory<std::shared_ptr<AccountFeatureFlagManager>> accountFeatureFlagManagerRegistration(
    const AccountContainer& container);

// The person's container, the account's container within it (made by the
// person's account manager, on the main executor), its
// "accountFeatureFlagManager".
std::shared_ptr<AccountFeatureFlagManager> resolveAccountFeatureFlagManager(const UserWorkspaceID& accountID);

// An object that serves one account and reads its account flags.
class AccountFeatureFlagManagerProviding {
public:
    virtual ~AccountFeatureFlagManagerProviding() = default;
    virtual UserWorkspaceID accountID() const = 0;
    std::shared_ptr<AccountFeatureFlagManager> accountFeatureFlagManager() const {
        return resolveAccountFeatureFlagManager(accountID());
    }
};

}  // namespace nvk
