#pragma once
// The account endpoints: the account status and the personal workspace on
// the account-agnostic client, the purchase and checkout refreshes, the
// data export, the deactivation and the training-data permission on the
// workspace client. Each builds its URL under the client's backend root
// (no query, no extra headers, no one-time token), hands the request to
// the request layer with a fixed retry policy (reads `standard`, POSTs
// `nonIdempotentConservative`) and returns the decoded body; every error
// of the request layer reaches the caller unchanged.
//
// The signed clients live in a lower layer, so the interfaces are adopted
// by thin adapters holding the client (`client()`), not by the clients.

#include "nvk/APIResponse.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AccountRequestBodies.h"
#include "nvk/AccountSettingsResponse.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/Factory.h"
#include "nvk/Never.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class AccountRetrievalAPI {
public:
    virtual ~AccountRetrievalAPI() = default;
    // GET "accounts/check/v4-2023-04-27".
    virtual Async<AccountStatusResponse> accountStatus() = 0;
};

class AccountRetrievalAPIProviding {
public:
    virtual ~AccountRetrievalAPIProviding() = default;
    virtual std::shared_ptr<AccountRetrievalAPI> accountRetrievalAPI() const = 0;
};

class AccountPersonalWorkspaceCreationAPI {
public:
    virtual ~AccountPersonalWorkspaceCreationAPI() = default;
    // POST "accounts/personal" with {}.
    virtual Async<AccountPersonalWorkspaceCreationResponse> createPersonalWorkspace() = 0;
};

// The account endpoints of one workspace's client.
class AccountAPI {
public:
    virtual ~AccountAPI() = default;
    // The client's last classified response.
    virtual AnyPublisher<std::optional<APIResponse>, Never> apiResponsePublisher() const = 0;
    // POST "payments/rc/ios/verify/v4-2023-04-27" with {}. The flag is
    // taken and changes nothing: the body has no member to carry it.
    virtual Async<AccountStatusResponse> refreshAccountStatus(bool isSandbox) = 0;
    // POST "payments/checkout_session"; the answer's body is not read.
    virtual Async<void> refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID,
                                             std::string processorEntity) = 0;
    // POST "accounts/data_export" with {}.
    virtual Async<void> exportAccountData() = 0;
    // POST "accounts/deactivate" with {}.
    virtual Async<void> deleteAccount() = 0;
};

class AccountAgnosticAccountAPI : public AccountRetrievalAPI, public AccountPersonalWorkspaceCreationAPI {
public:
    explicit AccountAgnosticAccountAPI(std::shared_ptr<AccountAgnosticAPI> client) : client_(std::move(client)) {}

    Async<AccountStatusResponse> accountStatus() override;
    Async<AccountPersonalWorkspaceCreationResponse> createPersonalWorkspace() override;

    const std::shared_ptr<AccountAgnosticAPI>& client() const noexcept { return client_; }

private:
    std::shared_ptr<AccountAgnosticAPI> client_;
};

class WorkspaceAccountAPI final : public AccountAgnosticAccountAPI, public AccountAPI {
public:
    explicit WorkspaceAccountAPI(std::shared_ptr<API> client)
        : AccountAgnosticAccountAPI(client), workspaceClient_(std::move(client)) {}

    AnyPublisher<std::optional<APIResponse>, Never> apiResponsePublisher() const override;
    Async<AccountStatusResponse> refreshAccountStatus(bool isSandbox) override;
    Async<void> refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID,
                                     std::string processorEntity) override;
    Async<void> exportAccountData() override;
    Async<void> deleteAccount() override;
    // GET "accounts/data_usage_for_training".
    Async<DataUsageForTrainingResponse> dataUsageForTraining();

    const std::shared_ptr<API>& workspaceClient() const noexcept { return workspaceClient_; }

private:
    std::shared_ptr<API> workspaceClient_;
};

// "accountRetrievalAPI" and "accountPersonalWorkspaceCreationAPI": the
// endpoints over the container's "accountAgnosticAPI" client, resolved
// anew on each resolution (so the same client while that one is cached).
Factory<std::shared_ptr<AccountRetrievalAPI>> accountRetrievalAPIRegistration(
    const Container& container = Container::shared());
Factory<std::shared_ptr<AccountPersonalWorkspaceCreationAPI>> accountPersonalWorkspaceCreationAPIRegistration(
    const Container& container = Container::shared());

}  // namespace nvk
