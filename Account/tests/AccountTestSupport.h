#pragma once
// Shared by the account-layer tests: the log journal, status responses
// built from small descriptions, and fakes of the account API and manager.

#include "RecordingSink.h"
#include "nvk/AccountEndpoints.h"
#include "nvk/AccountManagerProtocol.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"

#include <functional>

#include <optional>
#include <string>
#include <vector>

namespace nvk::account_test_support {

// Work on the main executor's virtual clock, as the account tests drive it:
// start() runs the operation until it waits, settle() runs what is ready,
// advance() moves the clock and then settles.
struct MainExecutorSteps {
    template <class T = void>
    static Task<T> start(std::function<Async<T>()> operation) {
        Task<T> task(TaskOptions{.name = "account-test", .executor = MainExecutor::shared()}, std::move(operation));
        settle();
        return task;
    }
    static void settle() { MainExecutor::shared().runUntilIdle(); }
    static void advance(double seconds) {
        MainExecutor::shared().advance(Duration::seconds(seconds));
        settle();
    }
};

// Every log record goes to one journal (configured once per process).
std::shared_ptr<test_support::Journal> journal();
// "level:message" of the "account" log's records since the last call.
std::vector<std::string> takeAccountRecords();
// The "account" log's records since the last call.
std::vector<test_support::JournalEvent> takeAccountEvents();

// One entry of a status response, in the server's words.
struct EntryFields {
    std::string id;
    std::string structure = "workspace";
    std::string role = "standard-user";
    std::string planType = "free";
    bool hasActiveSubscription = false;
    std::string subscriptionPlan = "quorrelfreeplan";
    std::string purchaseOrigin = "quorrel_web";
    bool willRenew = false;
    std::optional<double> expiresAt = std::nullopt;
    std::optional<std::string> pictureURL = std::nullopt;
    std::optional<std::vector<std::string>> features = std::nullopt;
};
std::string entryJSON(const EntryFields& fields);
AccountStatusResponseAccountInfo entry(const EntryFields& fields);
AccountStatusResponse response(const std::vector<EntryFields>& entries, const std::vector<std::string>& ordering);

// An account API whose responses the test publishes, and whose status
// requests (the whole list and the purchase refresh alike) answer from a
// script: each after its seconds on the main executor's virtual clock.
class FakeAccountAPI final : public AccountAPI, public AccountRetrievalAPI {
public:
    struct Answer {
        double seconds = 1;
        // None: the request fails (URLError badServerResponse).
        std::optional<AccountStatusResponse> response;
    };
    // The answers in order; the last is repeated.
    void script(std::vector<Answer> answers) { answers_ = std::move(answers), next_ = 0; }
    // Runs on the main executor as each successful answer leaves.
    void onAnswer(std::function<void()> hook) { onAnswer_ = std::move(hook); }
    int calls() const { return calls_; }
    Async<AccountStatusResponse> accountStatus() override;

    AnyPublisher<std::optional<APIResponse>, Never> apiResponsePublisher() const override;
    Async<AccountStatusResponse> refreshAccountStatus(bool isSandbox) override;
    Async<void> refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID, std::string) override;
    Async<void> exportAccountData() override;
    Async<void> deleteAccount() override;

    void publish(std::optional<int> status);

private:
    Async<AccountStatusResponse> answer();
    CurrentValueSubject<std::optional<APIResponse>, Never> responses_{std::nullopt};
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    int calls_ = 0;
    std::function<void()> onAnswer_;
};

// A manager whose account list the test sets.
class FakeAccountManager final : public AccountManagerProtocol {
public:
    std::shared_ptr<PublishedProperty<std::optional<Account>>> defaultAccountPublisher() const override;
    std::shared_ptr<PublishedProperty<std::vector<Account>>> accountsPublisher() const override;
    std::shared_ptr<PublishedProperty<bool>> isFetchingAccountsPublisher() const override;
    std::optional<Account> account(const WorkspaceID& workspaceID) const override;
    std::shared_ptr<AccountContainer> accountContainer(const WorkspaceID& workspaceID) override;
    void handleLogOut() override {}
    using AccountManagerProtocol::refreshAccountStatus;
    Async<AccountManagerAccountInfo> refreshAccountStatus(WorkspaceID workspaceID, bool isSandbox) override;
    Async<AccountManagerAccountInfo> refreshAccounts() override;
    Async<void> refreshAccountStatus(WorkspaceID workspaceID, RefreshAccountStatusRequestStripe::CheckoutSessionID,
                                     std::string) override;

    void setAccounts(std::vector<Account> accounts) { accounts_->setValue(std::move(accounts)); }

private:
    std::shared_ptr<PublishedMutableProperty<std::optional<Account>>> default_ =
        std::make_shared<PublishedMutableProperty<std::optional<Account>>>(std::nullopt);
    std::shared_ptr<PublishedMutableProperty<std::vector<Account>>> accounts_ =
        std::make_shared<PublishedMutableProperty<std::vector<Account>>>(std::vector<Account>{});
    std::shared_ptr<PublishedMutableProperty<bool>> fetching_ = std::make_shared<PublishedMutableProperty<bool>>(false);
};

}  // namespace nvk::account_test_support
