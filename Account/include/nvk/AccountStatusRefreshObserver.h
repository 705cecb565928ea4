#pragma once
// Announces that the accounts are to be fetched again whenever a request
// of a watched account's API fails with 402 (payment required). One
// observation per workspace; the map is used on the main executor, the
// handler runs where the API publishes its responses.

#include "nvk/AccountEndpoints.h"
#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Never.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Void.h"

#include <memory>
#include <unordered_map>

namespace nvk {

class AccountStatusRefreshObserver {
public:
    virtual ~AccountStatusRefreshObserver() = default;
    virtual AnyPublisher<Void, Never> refreshAccountsPublisher() const = 0;
    virtual void startAccountStatusRefreshObservation(const WorkspaceID& workspaceID,
                                                      const std::shared_ptr<AccountAPI>& accountAPI) = 0;
    // Ends the workspace's observation.
    virtual void stopAccountStatusRefreshObservation(const WorkspaceID& workspaceID) = 0;
    // Ends every observation (the manager's logout).
    virtual void stopAllAccountStatusRefreshObservations() = 0;
};

class DefaultAccountStatusRefreshObserver final : public AccountStatusRefreshObserver {
public:
    AnyPublisher<Void, Never> refreshAccountsPublisher() const override;
    void startAccountStatusRefreshObservation(const WorkspaceID& workspaceID,
                                              const std::shared_ptr<AccountAPI>& accountAPI) override;
    void stopAccountStatusRefreshObservation(const WorkspaceID& workspaceID) override;
    void stopAllAccountStatusRefreshObservations() override { accountStatusCancellablesByAccountID_.clear(); }
    std::size_t observationCount() const { return accountStatusCancellablesByAccountID_.size(); }

private:
    PassthroughSubject<Void, Never> refreshAccountsSubject_;
    std::unordered_map<WorkspaceID, AnyCancellable> accountStatusCancellablesByAccountID_;
};

}  // namespace nvk
