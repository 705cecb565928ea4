#pragma once
// How the account layer reaches one user's account manager. Members 0 to 5
// are called on the main executor; the refreshes run there whatever the
// caller's executor.

#include "nvk/Account.h"
#include "nvk/AccountInfo.h"
#include "nvk/AccountRequestBodies.h"
#include "nvk/Async.h"
#include "nvk/PublishedProperty.h"
#include "nvk/Scopes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class AccountManagerProtocol {
public:
    virtual ~AccountManagerProtocol() = default;

    virtual std::shared_ptr<PublishedProperty<std::optional<Account>>> defaultAccountPublisher() const = 0;
    virtual std::shared_ptr<PublishedProperty<std::vector<Account>>> accountsPublisher() const = 0;
    virtual std::shared_ptr<PublishedProperty<bool>> isFetchingAccountsPublisher() const = 0;
    // The first listed account of the workspace.
    virtual std::optional<Account> account(const WorkspaceID& workspaceID) const = 0;
    // The account's container, made on first request; never fails.
    virtual std::shared_ptr<AccountContainer> accountContainer(const WorkspaceID& workspaceID) = 0;
    virtual void handleLogOut() = 0;
    // refreshAccountStatus(workspaceID, false).
    Async<AccountManagerAccountInfo> refreshAccountStatus(WorkspaceID workspaceID) {
        return refreshAccountStatus(std::move(workspaceID), false);
    }
    // The account's purchase re-verification, applied.
    virtual Async<AccountManagerAccountInfo> refreshAccountStatus(WorkspaceID workspaceID, bool isSandbox) = 0;
    // The whole account status, fetched and applied.
    virtual Async<AccountManagerAccountInfo> refreshAccounts() = 0;
    // A finished web checkout, reported; nothing applied.
    virtual Async<void> refreshAccountStatus(WorkspaceID workspaceID,
                                             RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID,
                                             std::string processorEntity) = 0;
};

}  // namespace nvk
