#pragma once
// The signed clients: AccountAgnosticAPI for requests on behalf of the
// signed-in user that name no workspace, and API, which adds the
// workspace's headers.
//
// Requests are signed with the injected token provider, or else with the
// process-wide one ("authTokenProvider", read once on the main executor
// and kept). Only https requests to the maker's hosts (the mobile API,
// chat web and public API hosts, and the client's backend root) are
// signed: the builders take absolute URLs, and a bearer token must not
// reach any other host. Others go unsigned, with a warning.
//
// Before a request to the backend host (other than the attestation refresh
// itself) the client makes sure a valid "_devicecheck" cookie exists,
// refreshing it first when not (DeviceCheckAPI.h). A 403 whose body says
// "type" "dc" refreshes and repeats the request once; a 401 "token_expired"
// renews the credentials (the provider runs one renewal at a time) and
// repeats it once.

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/Factory.h"
#include "nvk/TokenProviding.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

struct StatsigExperimentLayer;

// A client whose per-person state can be dropped (at logout).
class AccountAgnosticResettableAPI {
public:
    virtual ~AccountAgnosticResettableAPI() = default;
    virtual void reset() = 0;
};

class AccountAgnosticAPI : public BaseAPI, public AccountAgnosticResettableAPI {
public:
    // auth: the provider requests are signed with (the process-wide one
    // when null). backendRoot: BaseAPI::backendAPIURL() when absent.
    static std::shared_ptr<AccountAgnosticAPI> make(std::shared_ptr<RequestMakerType> requestMaker,
                                                    std::shared_ptr<TokenProviding> auth = nullptr,
                                                    std::optional<URL> backendRoot = std::nullopt);

    Async<HTTPHeaders> httpHeaders(const URLRequest& request, const ContentType& contentType,
                                   const std::optional<Token>& oneTimeToken) override;
    Async<bool> shouldRetryAfterCredentialRenewal(const APIError& error) override;
    Async<void> prepareRequest(URLRequest& request, const ContentType& contentType,
                               const std::optional<Token>& oneTimeToken) override;
    Async<bool> shouldRetryRequestAfterDeviceCheck(const URLRequest& request, const HTTPURLResponse& response,
                                                   std::function<Async<Bytes>()> data) override;

    // Renews the credentials of the process-wide provider (always that
    // one), measured as "credential_renewal_latency".
    Async<void> performCredentialRenewal();
    // The provider requests are signed with.
    Async<std::shared_ptr<TokenProviding>> auth();
    // Whether a request to url carries the user's token.
    bool signsRequests(const URL& url) const;
    // Deletes "_puid" and "_devicecheck" of the backend root and of the
    // additional attestation URLs from the session's cookie store.
    void reset() override;

    // Made once with the client: every signed request asks it.
    const DeviceCheckAPI& deviceCheck() const { return deviceCheck_; }
    const URL& backendRoot() const { return backendRoot_; }

protected:
    AccountAgnosticAPI(std::shared_ptr<RequestMakerType> requestMaker, std::shared_ptr<TokenProviding> auth,
                       URL backendRoot);

private:
    // A 403 from the backend host: reads the body and refreshes the
    // attestation when it says "dc".
    Async<bool> retryAfterDeviceCheckDemand(const URLRequest& request, const HTTPURLResponse& response,
                                            std::function<Async<Bytes>()> data);

    const std::shared_ptr<TokenProviding> injectedAuth_;
    // Main executor only.
    std::shared_ptr<TokenProviding> auth_;
    const URL backendRoot_;
    const DeviceCheckAPI deviceCheck_;
};

// `API`: the workspace client. Its headers add "QuorREL-Account-ID" (when
// shouldIncludeAccountIDHeader), "QuorREL-Residency-Region" (when known)
// and "X-NorvIK-adb" (when this application is the default browser).
// Signed with the process-wide provider.
class API final : public AccountAgnosticAPI {
public:
    struct Account {
        std::string accountID;
        bool shouldIncludeAccountIDHeader = true;
        std::optional<std::string> residencyRegion;
    };
    // Without a request maker: one over the shared session with the
    // process-wide pinning.
    static std::shared_ptr<API> make(std::shared_ptr<RequestMakerType> requestMaker, Account account,
                                     std::optional<URL> backendRoot = std::nullopt,
                                     std::shared_ptr<TokenProviding> auth = nullptr);

    const std::string& accountID() const { return account_.accountID; }
    const std::optional<std::string>& residencyRegion() const { return account_.residencyRegion; }
    bool shouldIncludeAccountIDHeader() const { return account_.shouldIncludeAccountIDHeader; }

    Async<HTTPHeaders> httpHeaders(const URLRequest& request, const ContentType& contentType,
                                   const std::optional<Token>& oneTimeToken) override;

    // A conversation stream request that requires a new sign-in; nothing
    // raises it.
    struct ConversationStreamRequestForceLoginError {
        static constexpr std::string_view errorDomain = "APIClient.API.ConversationStreamRequestForceLoginError";
        std::int64_t errorCode() const { return 0; }
        std::string errorDescription() const { return {}; }
    };

private:
    API(std::shared_ptr<RequestMakerType> requestMaker, Account account, URL backendRoot,
        std::shared_ptr<TokenProviding> auth);
    static Async<HTTPHeaders> workspaceHeaders(std::shared_ptr<API> self, URLRequest request, ContentType contentType,
                                               std::optional<Token> oneTimeToken);
    const Account account_;
};

// A request maker over the dependency container's "sharedSession" with the
// process-wide pinning.
std::shared_ptr<RequestMakerType> makeSharedRequestMaker();

// "accountAgnosticAPI": the process-wide client (no injected provider).
Factory<std::shared_ptr<AccountAgnosticAPI>> accountAgnosticAPIRegistration(const Container& container = Container::shared());

// `StatsigExperimentLayer.networkErrors`: "quorrel_ios_network_errors_2",
// whose Boolean "waits_for_connectivity" (default false) sets the web
// socket's waiting for connectivity.
// Made once, on first use.
const StatsigExperimentLayer& networkErrorsExperimentLayer();

}  // namespace nvk
