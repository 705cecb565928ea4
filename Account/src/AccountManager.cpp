/*
 * Holds one user's accounts, default account and account containers from launch until log out. It
 * starts from the cached response, and later fetches run as tasks kept in a registry, at most one
 * per key, whose results are published on the main executor. Each applied result also renews
 * status observation for existing containers and repairs the active workspace selection. Refresh
 * signals from the observer feed into the same fetch path. Log out empties all of this and sets a
 * flag that makes later or still waiting fetches end in a cancellation error.
 */
#include "nvk/AccountManager.h"

#include "nvk/AccountDataProvider.h"
#include "nvk/AccountLog.h"
#include "nvk/Cancellation.h"
#include "nvk/ErrorClassification.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"

namespace nvk {

namespace {

LogCallSite managerSite(const char* function) { return LogCallSite("Account/AccountManager", 0, function); }

// The empty key is a slot of its own for whole-list fetches, so these never replace a fetch made
// for a single workspace.
std::optional<std::string> registryKey(const std::optional<WorkspaceID>& key) {
    return key ? std::optional<std::string>(key->rawValue()) : std::nullopt;
}

}  // namespace

AccountManager::AccountManager(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    // Without an injected accountAPI, the one registered in the account's container is used.
    if (!dependencies_.accountAPI) {
        dependencies_.accountAPI = [](const AccountContainer& container) {
            return mainActorValue(accountAPIRegistration(container));
        };
    }
    // The cached response, interpreted with this user's selection.
    const auto activeID = dependencies_.activeUserWorkspaceManager->activeWorkspaceID(dependencies_.userID);
    std::optional<Info> restored;
    if (const auto cached = dependencies_.accountStatusResponseCacheStore->lastAccountStatusResponse()) {
        try {
            restored = accountInfo(*cached, activeID);
        } catch (...) {
            // A cached response that cannot be interpreted is not fatal: the manager begins with
            // no accounts and no default until a fetch succeeds.
            accountLog().error("Failed restoring cached account info response",
                               {.error = toError(std::current_exception())}, managerSite("init(dependencies:)"));
        }
    }
    defaultAccount_ = std::make_shared<PublishedMutableProperty<std::optional<Account>>>(
        restored ? std::optional<Account>(restored->defaultAccount) : std::nullopt);
    isFetchingAccounts_ = std::make_shared<PublishedMutableProperty<bool>>(false);
    accounts_ = std::make_shared<PublishedMutableProperty<std::vector<Account>>>(
        restored ? restored->accounts : std::vector<Account>{});
}

// Construction takes two steps because weak_from_this(), which start() needs, is empty until a
// shared_ptr owns the object.
std::shared_ptr<AccountManager> AccountManager::make(Dependencies dependencies) {
    std::shared_ptr<AccountManager> manager(new AccountManager(std::move(dependencies)));
    manager->start();
    return manager;
}

void AccountManager::start() {
    updateActiveUserWorkspaceIfNeeded();
    // The manager owns the subscription, so a strong capture here would form a cycle and keep the
    // manager alive.
    std::weak_ptr<AccountManager> weak = weak_from_this();
    accountStatusRefreshSubscription_ =
        sink(dependencies_.accountStatusRefreshObserver->refreshAccountsPublisher(), [weak](const Void&) {
            // The task slot belongs to the main executor.
            if (MainExecutor::shared().isCurrent()) {
                if (const auto self = weak.lock()) self->handleRefreshSignal();
                return;
            }
            MainExecutor::shared().enqueue([weak] {
                if (const auto self = weak.lock()) self->handleRefreshSignal();
            });
        });
}

// The latest signal wins: the earlier task is cancelled and its slot is filled again. Reached only
// on the main executor, which is why the slot has no lock.
void AccountManager::handleRefreshSignal() {
    if (accountStatusRefreshTask_) accountStatusRefreshTask_->cancel();
    std::weak_ptr<AccountManager> weak = weak_from_this();
    accountStatusRefreshTask_.emplace(
        TaskOptions{.name = "account-402-refresh", .executor = MainExecutor::shared()}, [weak]() -> Async<void> {
            // Superseded by a later signal before it ran: nothing to do.
            if (isTaskCancelled()) co_return;
            // From here the task keeps the manager alive until the fetch has finished.
            auto self = weak.lock();
            if (!self || self->hasLoggedOut()) co_return;
            const auto retrieval = self->dependencies_.accountRetrievalAPI;
            std::function<Async<AccountStatusResponse>()> fetch = [retrieval] { return retrieval->accountStatus(); };
            try {
                (void)co_await self->fetchAccountInfo(std::nullopt, std::move(fetch));
            } catch (...) {
                const auto error = toError(std::current_exception());
                // Cancellation is expected when a newer fetch or a log out overtakes this one, so
                // it is not logged as an error.
                if (!isCancellation(error)) {
                    accountLog().error("Error fetching accounts after getting 402", {.error = error},
                                       managerSite("init(dependencies:)"));
                }
            }
        });
}

std::shared_ptr<PublishedProperty<std::optional<Account>>> AccountManager::defaultAccountPublisher() const {
    return std::make_shared<PublishedProperty<std::optional<Account>>>(defaultAccount_);
}

std::shared_ptr<PublishedProperty<std::vector<Account>>> AccountManager::accountsPublisher() const {
    return std::make_shared<PublishedProperty<std::vector<Account>>>(accounts_);
}

std::shared_ptr<PublishedProperty<bool>> AccountManager::isFetchingAccountsPublisher() const {
    return std::make_shared<PublishedProperty<bool>>(isFetchingAccounts_);
}

// Looks only at the published list, so a workspace can have a container and still give no account
// here.
std::optional<Account> AccountManager::account(const WorkspaceID& workspaceID) const {
    for (const auto& account : accounts_->value()) {
        if (account.workspaceID == workspaceID) return account;
    }
    return std::nullopt;
}

bool AccountManager::hasLoggedOut() const {
    const std::lock_guard lock(hasLoggedOutLock_);
    return hasLoggedOut_;
}

std::shared_ptr<AccountContainer> AccountManager::accountContainer(const WorkspaceID& workspaceID) {
    accountLog().assertThat(!hasLoggedOut(),
                            "Attempted to access account container after log out. This is a bug. This will cause "
                            "objects to remain alive after log out.",
                            {}, managerSite("accountContainer(for:)"));
    std::shared_ptr<AccountContainer> container;
    {
        // The registry lock, then the process-wide container-key lock
        // inside AccountContainer's constructor.
        const std::lock_guard lock(containersLock_);
        // The lookup inserts an empty slot that is filled under the same lock, so simultaneous
        // callers for one workspace receive the same container.
        auto& slot = accountContainersByAccountID_[workspaceID];
        if (!slot) slot = std::make_shared<AccountContainer>(workspaceID.rawValue(), dependencies_.userID.rawValue());
        container = slot;
    }
    std::weak_ptr<AccountManager> weakManager = weak_from_this();
    std::weak_ptr<AccountContainer> weakContainer = container;
    // Observation is started later, on the main executor and outside the registry lock. A
    // workspace that is not in the published accounts is skipped here; applyAccountInfo() picks
    // its container up once a fetch brings the account in.
    MainExecutor::shared().enqueue([weakManager, weakContainer, workspaceID] {
        const auto self = weakManager.lock();
        if (!self || !self->account(workspaceID)) return;
        if (const auto held = weakContainer.lock()) self->observeAccountStatus(workspaceID, *held);
    });
    return container;
}

void AccountManager::observeAccountStatus(const WorkspaceID& workspaceID, const AccountContainer& container) {
    dependencies_.accountStatusRefreshObserver->startAccountStatusRefreshObservation(
        workspaceID, dependencies_.accountAPI(container));
}

void AccountManager::observeAccountStatusForExistingContainers() {
    std::unordered_map<WorkspaceID, std::shared_ptr<AccountContainer>> containers;
    {
        // The map is copied so that the registry lock is not held while the API is resolved and
        // the observer called.
        const std::lock_guard lock(containersLock_);
        containers = accountContainersByAccountID_;
    }
    for (const auto& account : accounts_->value()) {
        if (const auto found = containers.find(account.workspaceID); found != containers.end()) {
            observeAccountStatus(account.workspaceID, *found->second);
        }
    }
}

// Does nothing when there is no default account, when the current selection belongs to another
// user, or when this user's selection is still among the accounts. Otherwise the default is
// selected: with accounts w1 and w2, default w1 and a stored selection of w3, the selection
// becomes w1.
void AccountManager::updateActiveUserWorkspaceIfNeeded() {
    const auto defaultAccount = defaultAccount_->value();
    if (!defaultAccount) return;
    const auto& selections = *dependencies_.activeUserWorkspaceManager;
    const auto current = selections.activeUserWorkspaceID();
    if (current && current->userID != dependencies_.userID) return;
    if (const auto active = selections.activeWorkspaceID(dependencies_.userID); active && account(*active)) return;
    dependencies_.activeUserWorkspaceManager->setActiveUserWorkspaceID(
        UserWorkspaceID{dependencies_.userID, defaultAccount->workspaceID});
}

void AccountManager::applyAccountInfo(const Info& info) {
    // Values are set only when they differ, so an unchanged response publishes nothing new. The
    // two calls at the end read these properties and must come after them.
    if (defaultAccount_->value() != std::optional<Account>(info.defaultAccount)) {
        defaultAccount_->setValue(info.defaultAccount);
    }
    if (accounts_->value() != info.accounts) accounts_->setValue(info.accounts);
    observeAccountStatusForExistingContainers();
    updateActiveUserWorkspaceIfNeeded();
}

// Derived from the registry, so it has to be called after each change to the registry.
void AccountManager::setFetchingFlag() { isFetchingAccounts_->setValue(!accountRefreshFetchTasksByAccountID_.empty()); }

Async<AccountManagerAccountInfo> AccountManager::runFetch(std::function<Async<AccountStatusResponse>()> fetch) {
    auto response = co_await fetch();
    co_await MainExecutor::shared().hop();
    // Checked before the cache is written, so a superseded fetch, or one that outlived the log
    // out, cannot save its response.
    if (isTaskCancelled() || hasLoggedOut()) throw CancellationError();
    // This raises when the response yields no accounts, and then the cached response from before
    // is kept.
    auto info = accountInfo(response, dependencies_.activeUserWorkspaceManager->activeWorkspaceID(dependencies_.userID));
    dependencies_.accountStatusResponseCacheStore->setLastAccountStatusResponse(response);
    co_return info;
}

// A new fetch cancels the earlier one under the same key, while fetches under different keys run
// side by side. Holding self keeps the manager alive across the waits.
Async<AccountManagerAccountInfo> AccountManager::fetchAccountInfo(std::optional<WorkspaceID> key,
                                                                  std::function<Async<AccountStatusResponse>()> fetch) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    if (hasLoggedOut()) throw CancellationError();
    const auto slot = registryKey(key);
    if (const auto found = accountRefreshFetchTasksByAccountID_.find(slot);
        found != accountRefreshFetchTasksByAccountID_.end()) {
        found->second.cancel();
    }
    Task<Info> task(TaskOptions{.name = "account-fetch", .executor = MainExecutor::shared()},
                    [self, fetch = std::move(fetch)]() { return self->runFetch(fetch); });
    // There is no suspension between the lookup above and this insertion, so no other fetch on the
    // main executor can register in between.
    accountRefreshFetchTasksByAccountID_.insert_or_assign(slot, task);
    setFetchingFlag();
    auto result = co_await task.result();
    co_await MainExecutor::shared().hop();
    // Logged out while this waited: the logout emptied the registry and
    // published its own state; nothing of the person is published or saved.
    if (hasLoggedOut()) throw CancellationError();
    // If fetch B has replaced fetch A under one key, A finds B's task here, and the fetching flag
    // stays true until B has returned as well.
    auto removeOwnEntry = [&] {
        // A superseded fetch leaves the newer fetch's entry in place.
        if (const auto found = accountRefreshFetchTasksByAccountID_.find(slot);
            found != accountRefreshFetchTasksByAccountID_.end() && found->second == task) {
            accountRefreshFetchTasksByAccountID_.erase(found);
        }
        setFetchingFlag();
    };
    if (result.isFailure()) {
        removeOwnEntry();
        result.error()->raise();
    }
    // Applied before the registry entry goes, so the fetching flag does not drop until the new
    // accounts are published.
    applyAccountInfo(*result.value());
    removeOwnEntry();
    co_return std::move(*result.value());
}

// Uses the empty key, as refresh signals do, so whichever of the two comes later cancels the
// other.
Async<AccountManagerAccountInfo> AccountManager::refreshAccounts() {
    const auto retrieval = dependencies_.accountRetrievalAPI;
    std::function<Async<AccountStatusResponse>()> fetch = [retrieval] { return retrieval->accountStatus(); };
    return fetchAccountInfo(std::nullopt, std::move(fetch));
}

Async<AccountManagerAccountInfo> AccountManager::refreshAccountStatus(WorkspaceID workspaceID, bool isSandbox) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // Has to precede accountContainer(), which asserts that the user has not logged out.
    if (self->hasLoggedOut()) throw CancellationError();
    const auto container = self->accountContainer(workspaceID);
    const auto api = self->dependencies_.accountAPI(*container);
    std::function<Async<AccountStatusResponse>()> fetch = [api, isSandbox] { return api->refreshAccountStatus(isSandbox); };
    co_return co_await self->fetchAccountInfo(std::move(workspaceID), std::move(fetch));
}

// Calls the API directly, without the fetch registry: the fetching flag does not change, and the
// published accounts stay as they are until a later fetch.
Async<void> AccountManager::refreshAccountStatus(
    WorkspaceID workspaceID, RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID,
    std::string processorEntity) {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    if (self->hasLoggedOut()) throw CancellationError();
    const auto container = self->accountContainer(workspaceID);
    const auto api = self->dependencies_.accountAPI(*container);
    co_await api->refreshAccountStatus(std::move(stripeCheckoutSessionID), std::move(processorEntity));
}

void AccountManager::handleLogOut() {
    accountLog().info("Logging out", {}, managerSite("handleLogOut()"));
    accounts_->setValue({});
    defaultAccount_->setValue(std::nullopt);
    for (auto& [key, task] : accountRefreshFetchTasksByAccountID_) task.cancel();
    // Emptied before the flag is recomputed, so that it publishes false. Waiting fetches find no
    // entry of theirs to remove.
    accountRefreshFetchTasksByAccountID_.clear();
    setFetchingFlag();
    if (accountStatusRefreshTask_) accountStatusRefreshTask_->cancel();
    accountStatusRefreshTask_.reset();
    dependencies_.activeUserWorkspaceManager->clearActiveUserWorkspaceIDForUser(dependencies_.userID);
    std::unordered_map<WorkspaceID, std::shared_ptr<AccountContainer>> containers;
    {
        const std::lock_guard lock(containersLock_);
        // Swapped out under the lock so that the containers are reset and released after it has
        // been given up.
        containers.swap(accountContainersByAccountID_);
    }
    for (const auto& [id, container] : containers) container->manager().reset();
    // Without this, the next manager built for this user would restore the accounts from the
    // cached response.
    dependencies_.accountStatusResponseCacheStore->setLastAccountStatusResponse(std::nullopt);
    dependencies_.accountStatusRefreshObserver->stopAllAccountStatusRefreshObservations();
    accountStatusRefreshSubscription_.reset();
    const std::lock_guard lock(hasLoggedOutLock_);
    hasLoggedOut_ = true;
}

}  // namespace nvk
