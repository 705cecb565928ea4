/*
 * Turns responses with status 402 into signals to refresh the accounts. Each observed workspace
 * has one subscription to its API's responses, and all of them send on the same subject, so a
 * signal does not tell which workspace caused it. A subscription lasts as long as its entry in the
 * map.
 */
#include "nvk/AccountStatusRefreshObserver.h"

#include "nvk/AccountLog.h"
#include "nvk/Map.h"
#include "nvk/Sink.h"

namespace nvk {

namespace {
// The case with its payload in parentheses.
std::string describe(const APIResponse::RequestType& requestType) {
    // The URL is tested first; a request without one is described by its public endpoint.
    if (const auto* url = requestType.apiURL()) return "api(" + url->absoluteString() + ")";
    const auto endpoint = requestType.publicAPIEndpoint();
    return std::string("publicAPI(") +
           (endpoint == APIResponse::RequestType::PublicAPI::failWhale ? "failWhale" : "sunset") + ")";
}
}  // namespace

AnyPublisher<Void, Never> DefaultAccountStatusRefreshObserver::refreshAccountsPublisher() const {
    return eraseToAnyPublisher(refreshAccountsSubject_);
}

void DefaultAccountStatusRefreshObserver::startAccountStatusRefreshObservation(
    const WorkspaceID& workspaceID, const std::shared_ptr<AccountAPI>& accountAPI) {
    // A second start keeps the first subscription even when it passes another API; stop the
    // observation first to switch.
    if (accountStatusCancellablesByAccountID_.contains(workspaceID)) return;
    auto paymentRequired = compactMap(accountAPI->apiResponsePublisher(),
                                      [](const std::optional<APIResponse>& response) -> std::optional<APIResponse> {
                                          if (response && response->statusCode == 402) return response;
                                          return std::nullopt;
                                      });
    // The closure holds its own copy of the subject, so it needs no pointer to this observer.
    const auto subject = refreshAccountsSubject_;
    auto cancellable = sink(paymentRequired, [subject](const APIResponse& response) {
        accountLog().info("Request to " + describe(response.requestType) + " failed with " + std::to_string(response.statusCode) +
                              ". Refreshing accounts",
                          {}, LogCallSite("Account/AccountStatusRefreshObserver", 0,
                                          "startAccountStatusRefreshObservation(for:accountAPI:)"));
        subject.send(Void{});
    });
    accountStatusCancellablesByAccountID_.emplace(workspaceID, std::move(cancellable));
}

void DefaultAccountStatusRefreshObserver::stopAccountStatusRefreshObservation(const WorkspaceID& workspaceID) {
    accountStatusCancellablesByAccountID_.erase(workspaceID);
}

}  // namespace nvk
