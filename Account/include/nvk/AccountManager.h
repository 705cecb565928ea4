#pragma once
// One user's account manager: the account list, the default account and a
// busy flag, restored from the user's cached status response at start (no
// request is made then), fetched again when asked or after a 402 on a
// watched account API, and torn down at logout. Main executor only; the
// asynchronous operations move there first.
//
// Fetches are keyed: the whole list under no workspace, a status refresh
// under its workspace. A second fetch with the same key cancels the first
// (its caller gets a cancellation error); different keys run side by side.
// A finished fetch removes its registry entry only while the entry still
// holds its own task, so isFetchingAccounts stays true while a newer fetch
// under the same key runs.
//
// After logout the refreshes throw a cancellation error at once and write
// nothing: a refresh must not put the person's response back into the
// keychain or republish it after the teardown.

#include "nvk/AccountEndpoints.h"
#include "nvk/AccountManagerProtocol.h"
#include "nvk/AccountStatusRefreshObserver.h"
#include "nvk/AccountStatusResponseCacheStore.h"
#include "nvk/ActiveUserWorkspaceManager.h"
#include "nvk/AnyCancellable.h"
#include "nvk/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace nvk {

class AccountManager final : public AccountManagerProtocol, public std::enable_shared_from_this<AccountManager> {
public:
    struct Dependencies {
        std::shared_ptr<AccountRetrievalAPI> accountRetrievalAPI;
        std::shared_ptr<AccountStatusResponseCacheStoreProtocol> accountStatusResponseCacheStore;
        std::shared_ptr<AccountStatusRefreshObserver> accountStatusRefreshObserver;
        std::shared_ptr<ActiveUserWorkspaceManager> activeUserWorkspaceManager;
        UserID userID{""};
        // The account API of an account container (its "accountAPI" when
        // empty).
        std::function<std::shared_ptr<AccountAPI>(const AccountContainer&)> accountAPI;
    };

    // Restores the cached response and subscribes to 402 signals.
    static std::shared_ptr<AccountManager> make(Dependencies dependencies);

    std::shared_ptr<PublishedProperty<std::optional<Account>>> defaultAccountPublisher() const override;
    std::shared_ptr<PublishedProperty<std::vector<Account>>> accountsPublisher() const override;
    std::shared_ptr<PublishedProperty<bool>> isFetchingAccountsPublisher() const override;
    std::optional<Account> account(const WorkspaceID& workspaceID) const override;
    std::shared_ptr<AccountContainer> accountContainer(const WorkspaceID& workspaceID) override;
    void handleLogOut() override;
    using AccountManagerProtocol::refreshAccountStatus;
    Async<AccountManagerAccountInfo> refreshAccountStatus(WorkspaceID workspaceID, bool isSandbox) override;
    Async<AccountManagerAccountInfo> refreshAccounts() override;
    Async<void> refreshAccountStatus(WorkspaceID workspaceID,
                                     RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID,
                                     std::string processorEntity) override;

    // The one fetch path (see above).
    Async<AccountManagerAccountInfo> fetchAccountInfo(std::optional<WorkspaceID> key,
                                                      std::function<Async<AccountStatusResponse>()> fetch);

    bool hasLoggedOut() const;
    const UserID& userID() const noexcept { return dependencies_.userID; }

private:
    using Info = AccountManagerAccountInfo;
    explicit AccountManager(Dependencies dependencies);
    void start();
    Async<Info> runFetch(std::function<Async<AccountStatusResponse>()> fetch);
    void applyAccountInfo(const Info& info);
    void observeAccountStatusForExistingContainers();
    void observeAccountStatus(const WorkspaceID& workspaceID, const AccountContainer& container);
    void updateActiveUserWorkspaceIfNeeded();
    void handleRefreshSignal();
    void setFetchingFlag();

    Dependencies dependencies_;
    std::shared_ptr<PublishedMutableProperty<std::optional<Account>>> defaultAccount_;
    std::shared_ptr<PublishedMutableProperty<bool>> isFetchingAccounts_;
    std::shared_ptr<PublishedMutableProperty<std::vector<Account>>> accounts_;

    mutable std::mutex hasLoggedOutLock_;
    bool hasLoggedOut_ = false;

    std::optional<AnyCancellable> accountStatusRefreshSubscription_;
    std::optional<Task<void>> accountStatusRefreshTask_;

    mutable std::mutex containersLock_;
    std::unordered_map<WorkspaceID, std::shared_ptr<AccountContainer>> accountContainersByAccountID_;

    std::map<std::optional<std::string>, Task<Info>> accountRefreshFetchTasksByAccountID_;
};

}  // namespace nvk
