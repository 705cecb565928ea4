#pragma once
// The current Account of one account container, kept in step with the
// user's account manager, and the registrations of the account container.
//
// A data provider reaches its user's manager through the user's container
// (the shared "userManager", then that container's "accountManager").

#include "nvk/Account.h"
#include "nvk/AccountDataStorage.h"
#include "nvk/AccountEndpoints.h"
#include "nvk/AccountManagerProtocol.h"
#include "nvk/AccountServiceProviding.h"
#include "nvk/AnyCancellable.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/PublishedProperty.h"
#include "nvk/Scopes.h"
#include "nvk/UserWorkspaceIDCoding.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class AccountDataProviderProtocol {
public:
    virtual ~AccountDataProviderProtocol() = default;
    virtual std::shared_ptr<PublishedProperty<Account>> account() const = 0;
    Account currentAccount() const { return account()->value(); }
};

class AccountDataProvider final : public AccountDataProviderProtocol, public AccountIDProviding {
public:
    // manager: the user's account manager (resolved on first use when null).
    explicit AccountDataProvider(UserWorkspaceID accountID, std::shared_ptr<AccountManagerProtocol> manager = nullptr);

    UserWorkspaceID accountID() const override { return accountID_; }
    // Main executor: built on first use.
    std::shared_ptr<PublishedProperty<Account>> account() const override;

    // The stand-in while the manager does not list the account.
    static Account placeholder(const WorkspaceID& workspaceID);

private:
    std::shared_ptr<AccountManagerProtocol> manager() const;

    UserWorkspaceID accountID_;
    std::shared_ptr<AccountManagerProtocol> manager_;
    // Weak: the manager keeps the account's container, and the container
    // this provider.
    mutable std::weak_ptr<AccountManagerProtocol> resolvedManager_;
    mutable std::shared_ptr<PublishedMutableProperty<Account>> mutableAccount_;
    mutable std::optional<AnyCancellable> subscription_;
};

// The account container's registrations (default scope: one per container).
MainActorRegistration<std::shared_ptr<AccountDataProviderProtocol>> accountDataProviderRegistration(
    const AccountContainer& container);
// The workspace client of the account the data provider holds when it is
// first built: the account-ID header unless the account is personal.
MainActorRegistration<std::shared_ptr<API>> apiRegistration(const AccountContainer& container);
MainActorRegistration<std::shared_ptr<AccountAPI>> accountAPIRegistration(const AccountContainer& container);
Factory<std::shared_ptr<AccountDataStorage>> accountDataStorageRegistration(const AccountContainer& container);

// An object that serves one account. Its data provider is kept on the
// object itself (an associated object, so objects opt in through
// DeallocationObservable): made on first use through the account's
// container and then returned as long as the object lives. Main executor.
class AccountProviding : public virtual DeallocationObservable,
                         public AccountIDProviding,
                         public AccountManagerProviding {
public:
    std::shared_ptr<AccountDataProviderProtocol> accountDataProvider() const;
    std::shared_ptr<PublishedProperty<Account>> account() const { return accountDataProvider()->account(); }
};

// `API` construction from an account: the account-ID header unless the
// account is personal, its residency region.
API::Account apiAccount(const Account& account);

}  // namespace nvk
