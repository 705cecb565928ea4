/*
 * Sends the account calls over HTTP. A method of either adapter passes its shared client to a
 * coroutine in the unnamed namespace, which builds the options and the URL, awaits the client's
 * get or post and hands back the decoded answer, or nothing where only completion matters. The
 * gets use the standard retry policy, the posts the conservative one for requests that are not
 * idempotent. The registrations at the end build the account-agnostic adapter on the
 * account-agnostic client.
 */
#include "nvk/AccountEndpoints.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/EmptyValueCoding.h"

namespace nvk {

namespace {

BaseAPI::RequestOptions endpointOptions(BaseAPI::RetryPolicy policy, const char* function) {
    BaseAPI::RequestOptions options{.retryPolicy = policy};
    options.location = SourceLocation{"AccountModels/AccountAPI", 0, function};
    return options;
}

// Paths are appended to the client's backend root, so callers pass them relative, without a
// leading slash.
URL endpointURL(const AccountAgnosticAPI& client, std::string_view path) {
    return client.backendRoot().appendingPathComponent(path);
}

// The coroutines hold their client, never the adapter that started them.
// Named, not braced temporaries of the awaited calls (see DeviceCheckAPI.cpp).
Async<AccountStatusResponse> getAccountStatus(std::shared_ptr<AccountAgnosticAPI> client) {
    auto options = endpointOptions(BaseAPI::RetryPolicy::standard, "accountStatus()");
    URL url = endpointURL(*client, "accounts/check/v4-2023-04-27");
    // The awaited call may suspend; url and options are locals of the coroutine frame and so live
    // until it has finished.
    co_return co_await client->get<AccountStatusResponse>(std::move(url), std::move(options));
}

Async<AccountPersonalWorkspaceCreationResponse> postPersonalWorkspace(std::shared_ptr<AccountAgnosticAPI> client) {
    auto options = endpointOptions(BaseAPI::RetryPolicy::nonIdempotentConservative, "createPersonalWorkspace()");
    URL url = endpointURL(*client, "accounts/personal");
    // EmptyValue is encoded as an empty object, so the post still has a JSON body.
    const EmptyValue body;
    co_return co_await client->post<AccountPersonalWorkspaceCreationResponse>(body, std::move(url), std::move(options));
}

// The answer has the same type as that of accountStatus(), so a caller gets the whole refreshed
// status from this one request.
Async<AccountStatusResponse> postPurchaseVerification(std::shared_ptr<API> client) {
    auto options =
        endpointOptions(BaseAPI::RetryPolicy::nonIdempotentConservative, "refreshAccountStatus(isSandbox:)");
    URL url = endpointURL(*client, "payments/rc/ios/verify/v4-2023-04-27");
    const RefreshAccountStatusRequest body;
    co_return co_await client->post<AccountStatusResponse>(body, std::move(url), std::move(options));
}

// The body is taken by value because the caller passes a temporary; a reference parameter would
// dangle once the coroutine suspended. No status comes back from this call, unlike the overload
// that takes a bool.
Async<void> postCheckoutSession(std::shared_ptr<API> client, RefreshAccountStatusRequestStripe body) {
    auto options = endpointOptions(BaseAPI::RetryPolicy::nonIdempotentConservative,
                                   "refreshAccountStatus(stripeCheckoutSessionID:processorEntity:)");
    URL url = endpointURL(*client, "payments/checkout_session");
    co_await client->postDiscardingResult(body, std::move(url), std::move(options));
}

// The coroutine frame copies the view and the pointer but not their characters, so path and
// function must outlive the request. String literals, as passed by the callers below, meet this; a
// view of a local string would not.
Async<void> postEmpty(std::shared_ptr<API> client, std::string_view path, const char* function) {
    auto options = endpointOptions(BaseAPI::RetryPolicy::nonIdempotentConservative, function);
    URL url = endpointURL(*client, path);
    const EmptyValue body;
    // Decoding EmptyValue accepts whatever value the decoder holds without looking at it, so the
    // shape of the answer cannot fail the call.
    co_await client->post<EmptyValue>(body, std::move(url), std::move(options));
}

Async<DataUsageForTrainingResponse> getDataUsageForTraining(std::shared_ptr<API> client) {
    auto options = endpointOptions(BaseAPI::RetryPolicy::standard, "dataUsageForTraining()");
    URL url = endpointURL(*client, "accounts/data_usage_for_training");
    co_return co_await client->get<DataUsageForTrainingResponse>(std::move(url), std::move(options));
}

}  // namespace

Async<AccountStatusResponse> AccountAgnosticAccountAPI::accountStatus() { return getAccountStatus(client_); }

Async<AccountPersonalWorkspaceCreationResponse> AccountAgnosticAccountAPI::createPersonalWorkspace() {
    return postPersonalWorkspace(client_);
}

AnyPublisher<std::optional<APIResponse>, Never> WorkspaceAccountAPI::apiResponsePublisher() const {
    return workspaceClient_->lastAPIResponsePublisher();
}

Async<AccountStatusResponse> WorkspaceAccountAPI::refreshAccountStatus(bool) {
    return postPurchaseVerification(workspaceClient_);
}

Async<void> WorkspaceAccountAPI::refreshAccountStatus(
    RefreshAccountStatusRequestStripe::CheckoutSessionID stripeCheckoutSessionID, std::string processorEntity) {
    return postCheckoutSession(workspaceClient_,
                               RefreshAccountStatusRequestStripe{std::move(stripeCheckoutSessionID), std::move(processorEntity)});
}

Async<void> WorkspaceAccountAPI::exportAccountData() {
    return postEmpty(workspaceClient_, "accounts/data_export", "exportAccountData()");
}

Async<void> WorkspaceAccountAPI::deleteAccount() {
    return postEmpty(workspaceClient_, "accounts/deactivate", "deleteAccount()");
}

Async<DataUsageForTrainingResponse> WorkspaceAccountAPI::dataUsageForTraining() {
    return getDataUsageForTraining(workspaceClient_);
}

Factory<std::shared_ptr<AccountRetrievalAPI>> accountRetrievalAPIRegistration(const Container& container) {
    // The container is captured by value because the closure can run after this function has
    // returned. The trailing call resolves the client only when the adapter is made.
    return Factory<std::shared_ptr<AccountRetrievalAPI>>(container, "accountRetrievalAPI", [container] {
        return std::make_shared<AccountAgnosticAccountAPI>(accountAgnosticAPIRegistration(container)());
    });
}

Factory<std::shared_ptr<AccountPersonalWorkspaceCreationAPI>> accountPersonalWorkspaceCreationAPIRegistration(
    const Container& container) {
    // The same adapter class under a second key and interface. Each closure makes its own adapter,
    // so state added to the class would not be shared between the two interfaces.
    return Factory<std::shared_ptr<AccountPersonalWorkspaceCreationAPI>>(
        container, "accountPersonalWorkspaceCreationAPI",
        [container] { return std::make_shared<AccountAgnosticAccountAPI>(accountAgnosticAPIRegistration(container)()); });
}

}  // namespace nvk
