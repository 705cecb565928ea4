/*
 * Publishes the state of one account and registers the services built on it in that account's
 * container. The provider makes its property on first use and then follows the manager's account
 * list through a subscription. Resolution runs in a chain: the account API asks for the API, whose
 * factory asks for the provider and reads its current account. The lazily filled fields are
 * written without a lock, so calls on one provider must not overlap.
 */
#include "nvk/AccountDataProvider.h"

#include "AccountContainerRegistrations.h"
#include "nvk/AccountLog.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/Map.h"
#include "nvk/Sink.h"

namespace nvk {

AccountDataProvider::AccountDataProvider(UserWorkspaceID accountID, std::shared_ptr<AccountManagerProtocol> manager)
    : accountID_(std::move(accountID)), manager_(std::move(manager)) {}

// A manager passed to the constructor is held strongly and always wins. Otherwise one is resolved
// by user id and remembered only weakly, so the provider does not prolong its life; once it has
// expired, the next call resolves again. Callers must allow for null, as account() does.
std::shared_ptr<AccountManagerProtocol> AccountDataProvider::manager() const {
    if (manager_) return manager_;
    if (auto kept = resolvedManager_.lock()) return kept;
    auto resolved = resolveAccountManager(accountID_.userID);
    resolvedManager_ = resolved;
    return resolved;
}

// Stands in for an account the manager does not list. Its plan type has no known case, so it
// counts as neither paid nor free.
Account AccountDataProvider::placeholder(const WorkspaceID& workspaceID) {
    Account account;
    account.workspaceID = workspaceID;
    account.structure = Account::Structure::unknown;
    account.userRole = Account::UserRole::unknown("");
    account.planType = Account::PlanType::unknown("");
    account.canAccessWithSession = true;
    return account;
}

std::shared_ptr<PublishedProperty<Account>> AccountDataProvider::account() const {
    if (!mutableAccount_) {
        // The local strong reference keeps the manager alive through the whole setup, since the
        // field may hold it only weakly.
        const auto manager = this->manager();
        const WorkspaceID workspaceID = accountID_.workspaceID;
        std::optional<Account> listed = manager ? manager->account(workspaceID) : std::nullopt;
        if (!listed) {
            std::vector<std::string> ids;
            if (manager) {
                for (const auto& account : manager->accountsPublisher()->value()) ids.push_back(account.workspaceID.rawValue());
            }
            accountLog().assertionFailureAsError(
                "AccountDataProvider cannot be initialized because the account does not exist in AccountManager",
                {.attributes = LogAttributes{{"usr.account_id", workspaceID.rawValue()}, {"usr.account_ids", ids}}},
                LogCallSite("Account/AccountDataProvider", 0, "mutableAccount"));
            // Callers get a property even when the account is not listed. If the manager lists it
            // later, the subscription below replaces the placeholder.
            listed = placeholder(workspaceID);
        }
        // Set before subscribing, because the sink takes its weak reference from this field. Once
        // it is set, later calls skip the block, so there is one property and at most one
        // subscription.
        mutableAccount_ = std::make_shared<PublishedMutableProperty<Account>>(*listed);
        if (manager) {
            // Lists without this workspace are dropped, not passed on as a change. An account that
            // vanishes from the manager's list therefore keeps its last published value.
            auto matching = compactMap(manager->accountsPublisher()->publisher(),
                                       [workspaceID](const std::vector<Account>& accounts) -> std::optional<Account> {
                                           for (const auto& account : accounts) {
                                               if (account.workspaceID == workspaceID) return account;
                                           }
                                           return std::nullopt;
                                       });
            // Weak so that the subscription's closure does not itself keep the property alive.
            std::weak_ptr<PublishedMutableProperty<Account>> weak = mutableAccount_;
            subscription_ = sink(removeDuplicates(std::move(matching)), [weak](const Account& account) {
                const auto property = weak.lock();
                // The property already starts with the listed account, so a first delivery of that
                // same value must not be announced as a change. The earlier removeDuplicates can't
                // catch this, as it compares only deliveries with each other.
                if (property && !(property->value() == account)) property->setValue(account);
            });
        }
    }
    // Each call returns a new read wrapper, but all of them share the one mutable property and see
    // the same updates.
    return std::make_shared<PublishedProperty<Account>>(mutableAccount_);
}

namespace account_container_registrations {

UserWorkspaceID accountIDOf(const AccountContainer& container) {
    return UserWorkspaceID{UserID(container.userIdentifier()), WorkspaceID(container.accountIdentifier())};
}

MainActorRegistration<std::shared_ptr<AccountDataProviderProtocol>> accountDataProviderRegistration(
    const Container& container, const UserWorkspaceID& accountID) {
    return mainActorRegistration<std::shared_ptr<AccountDataProviderProtocol>>(
        container, "accountDataProvider", [accountID]() -> std::shared_ptr<AccountDataProviderProtocol> {
            return std::make_shared<AccountDataProvider>(accountID);
        });
}

MainActorRegistration<std::shared_ptr<API>> apiRegistration(const Container& container,
                                                           const UserWorkspaceID& accountID) {
    const std::weak_ptr<ContainerManager> manager = container.managerPointer();
    return mainActorRegistration<std::shared_ptr<API>>(
        container, "api", [manager, accountID]() -> std::shared_ptr<API> {
            const auto owner = manager.lock();
            if (!owner) return nullptr;
            // Goes through the registration rather than constructing a provider, so that the
            // container decides which instance is used. The account is read once, when this
            // factory runs; nothing here passes later changes on to the API.
            const auto provider = mainActorValue(accountDataProviderRegistration(Container(owner), accountID));
            return API::make(nullptr, apiAccount(provider->currentAccount()));
        });
}

}  // namespace account_container_registrations

MainActorRegistration<std::shared_ptr<AccountDataProviderProtocol>> accountDataProviderRegistration(
    const AccountContainer& container) {
    return account_container_registrations::accountDataProviderRegistration(
        container.container(), account_container_registrations::accountIDOf(container));
}

namespace {
// `AccountDataProviderAssociatedObjectKey`.
const void* accountDataProviderKey() {
    // The address is the key and the value is irrelevant. A function-local static keeps one
    // address for the whole run, distinct from that of other objects.
    static const char key = 0;
    return &key;
}
}  // namespace

std::shared_ptr<AccountDataProviderProtocol> AccountProviding::accountDataProvider() const {
    using Stored = std::shared_ptr<AccountDataProviderProtocol>;
    const std::any held = associatedObject(accountDataProviderKey());
    // The pointer form of any_cast gives null instead of throwing when nothing is stored, so the
    // first call falls through and makes the provider. The cast needs the exact stored type, which
    // is why the provider below is declared as Stored too.
    if (const auto* provider = std::any_cast<Stored>(&held)) return *provider;
    const auto container = accountManager()->accountContainer(accountID().workspaceID);
    Stored provider = mainActorValue(accountDataProviderRegistration(*container));
    setAssociatedObject(accountDataProviderKey(), provider);
    return provider;
}

API::Account apiAccount(const Account& account) {
    // The header flag is off only for personal accounts. An unknown structure, such as the
    // placeholder's, turns it on.
    return API::Account{.accountID = account.workspaceID.rawValue(),
                        .shouldIncludeAccountIDHeader = account.structure != Account::Structure::personal,
                        .residencyRegion = account.residencyRegion};
}

MainActorRegistration<std::shared_ptr<API>> apiRegistration(const AccountContainer& container) {
    return account_container_registrations::apiRegistration(container.container(),
                                                            account_container_registrations::accountIDOf(container));
}

MainActorRegistration<std::shared_ptr<AccountAPI>> accountAPIRegistration(const AccountContainer& container) {
    const std::weak_ptr<ContainerManager> manager = container.container().managerPointer();
    return mainActorRegistration<std::shared_ptr<AccountAPI>>(
        container.container(), "accountAPI",
        [manager, accountID = account_container_registrations::accountIDOf(container)]() -> std::shared_ptr<AccountAPI> {
            const auto owner = manager.lock();
            if (!owner) return nullptr;
            // Resolves the API through the same container, using the id captured when the
            // registration was made.
            return std::make_shared<WorkspaceAccountAPI>(
                mainActorValue(account_container_registrations::apiRegistration(Container(owner), accountID)));
        });
}

Factory<std::shared_ptr<AccountDataStorage>> accountDataStorageRegistration(const AccountContainer& container) {
    // Taken by value before the lambda, so the storage can be made without reaching back to the
    // container.
    const auto accountID = account_container_registrations::accountIDOf(container);
    return Factory<std::shared_ptr<AccountDataStorage>>(
        container.container(), "accountDataStorage",
        [accountID]() -> std::shared_ptr<AccountDataStorage> { return std::make_shared<DefaultAccountDataStorage>(accountID); });
}

}  // namespace nvk
