// The instance side of BaseAPI: its hooks, the classification of every
// response, the mapping of failures to APIError and the forced logout.

#include "nvk/APIError.h"
#include "nvk/APILog.h"
#include "nvk/APIResponseErrorType.h"
#include "nvk/BaseAPI.h"
#include "nvk/MainExecutor.h"
#include "nvk/ParsedErrorBody.h"
#include "nvk/RequestHeaders.h"
#include "nvk/RequestMaker.h"
#include "nvk/Task.h"
#include "nvk/URLResponse.h"

#include <mutex>
#include <utility>
#include <vector>

namespace nvk {

namespace {

constexpr std::string_view kFile = "APIClient/BaseAPI";

Async<void> runLogoutHandler(APIError error) {
    co_await MainExecutor::shared().hop();
    const BaseAPI::LogoutHandler handler = BaseAPI::onLogoutRequired();
    if (!handler) {
        apiLog().assertionFailure("onLogoutRequired should be set to correctly log the user out", {},
                                  LogCallSite(kFile, __LINE__, "handleLogoutRequired(error:request:response:attempt:file:line:function:)"));
        co_return;
    }
    co_await handler(error);
}

}  // namespace

// Filled from any thread, drained in order by one main-executor job at a
// time: a burst of responses wakes the main thread once. Until the
// client's publisher has been handed out nobody can be subscribed, so a
// response is stored at once under the mutex instead (no main-thread wake
// per response); the mutex orders those stores before the hand-out and
// every later queued response.
struct BaseAPI::PendingResponses {
    // The main-executor job; one dropped unrun (the executor shut down)
    // lets the next response schedule again.
    class Drain {
    public:
        Drain(std::weak_ptr<BaseAPI> client, std::shared_ptr<PendingResponses> pending)
            : client_(std::move(client)), pending_(std::move(pending)) {}
        ~Drain() {
            if (ran_) return;
            std::lock_guard lock(pending_->mutex);
            pending_->queued.clear();
            pending_->scheduled = false;
        }
        Drain(const Drain&) = delete;
        Drain& operator=(const Drain&) = delete;

        void run() {
            ran_ = true;
            const auto client = client_.lock();
            for (;;) {
                std::vector<APIResponse> responses;
                {
                    std::lock_guard lock(pending_->mutex);
                    if (pending_->queued.empty()) {
                        pending_->scheduled = false;
                        return;
                    }
                    responses.swap(pending_->queued);
                }
                if (!client) continue;
                for (auto& each : responses) {
                    // A subscriber's exception ends nothing here, as it
                    // ended only its own task when each response had one.
                    try {
                        client->setLastAPIResponse(std::move(each));
                    } catch (...) {
                    }
                }
            }
        }

    private:
        std::weak_ptr<BaseAPI> client_;
        std::shared_ptr<PendingResponses> pending_;
        bool ran_ = false;
    };

    std::mutex mutex;
    std::vector<APIResponse> queued;
    bool scheduled = false;
    // Set for good when the publisher is first handed out.
    bool observed = false;
};

BaseAPI::BaseAPI(std::shared_ptr<RequestMakerType> requestMaker)
    : pendingResponses_(std::make_shared<PendingResponses>()), requestMaker_(std::move(requestMaker)) {}

BaseAPI::~BaseAPI() = default;

std::shared_ptr<BaseAPI> BaseAPI::make(std::shared_ptr<RequestMakerType> requestMaker) {
    std::shared_ptr<BaseAPI> client(new BaseAPI(std::move(requestMaker)));
    apiLog().assertionFailure("BaseAPI can't be instantiated directly", {},
                              LogCallSite(kFile, __LINE__, "init(requestMaker:)"));
    return client;
}

Async<BaseAPI::HTTPHeaders> BaseAPI::httpHeaders(const URLRequest& request, const ContentType& contentType,
                                                 const std::optional<Token>& oneTimeToken) {
    apiLog().assertThat(!oneTimeToken, "Received non-nil `oneTimeToken` for unauthenticated request", {},
                        LogCallSite(kFile, __LINE__, "httpHeaders(for:contentType:oneTimeToken:)"));
    const auto unauthenticated = RequestAuthenticationType::unauthenticated();
    co_return co_await commonHeaders(request, contentType, unauthenticated);
}

Async<bool> BaseAPI::shouldRetryAfterCredentialRenewal(const APIError&) { co_return false; }

AnyPublisher<std::optional<APIResponse>, Never> BaseAPI::lastAPIResponsePublisher() const {
    {
        std::lock_guard lock(pendingResponses_->mutex);
        pendingResponses_->observed = true;
    }
    return eraseToAnyPublisher(lastAPIResponse_.publisher());
}

AuthChallengeAnswer BaseAPI::handleAuthenticationChallenge(const URLAuthenticationChallenge& challenge) {
    return CertificatePinning::shared()->handleAuthenticationChallenge(challenge);
}

Async<void> BaseAPI::prepareRequest(URLRequest& request, const ContentType& contentType,
                                    const std::optional<Token>& oneTimeToken) {
    const auto headers = co_await httpHeaders(request, contentType, oneTimeToken);
    for (const auto& [name, value] : headers) {
        request.setValue(value, name);
        // Credentials and the device, session and punch-out identifiers are
        // for this API's host only: a redirect elsewhere goes without them.
        if (name != "Content-Type") request.originBoundHeaderFields.push_back(name);
        // The shared response cache serves no answer across users or
        // workspaces.
        if (mayIdentifyTheCaller(name)) request.cacheKeyHeaderFields.push_back(name);
    }
}

Async<bool> BaseAPI::shouldRetryRequestAfterDeviceCheck(const URLRequest&, const HTTPURLResponse&,
                                                        std::function<Async<Bytes>()>) {
    co_return false;
}

void BaseAPI::publishAPIResponse(const URL& url, int statusCode, const Bytes* errorData,
                                 const ParsedErrorBody* parsed) {
    auto errorType = parsed != nullptr && errorData != nullptr ? classifyErrorType(statusCode, errorData, *parsed)
                                                                : classifyErrorType(statusCode, errorData);
    // The root is fixed for the process.
    static const auto* publicAPIPaths = new PublicAPIEndpointPaths(publicAPIURL());
    APIResponse response{classifyRequestType(url, *publicAPIPaths), statusCode, std::move(errorType)};
    const auto pending = pendingResponses_;
    {
        std::lock_guard lock(pending->mutex);
        if (!pending->observed) {
            // No subscriber to deliver to and nothing queued before it.
            setLastAPIResponse(std::move(response));
            return;
        }
        pending->queued.push_back(std::move(response));
        // A drain already on its way takes this response too.
        if (std::exchange(pending->scheduled, true)) return;
    }
    MainExecutor::shared().enqueue(
        [drain = std::make_shared<PendingResponses::Drain>(weak_from_this(), pending)] { drain->run(); });
}

APIError BaseAPI::makeAPIError(const HTTPURLResponse& response, const Bytes& data, const URL& url,
                               const ParsedErrorBody* parsed) {
    auto id = requestID(response);
    if (parsed != nullptr) {
        return APIError::fromFailedResponse(response.statusCode(), data, std::move(id), url, response.mimeType(),
                                            *parsed);
    }
    return APIError::fromFailedResponse(response.statusCode(), data, std::move(id), url, response.mimeType());
}

Async<void> BaseAPI::handleLogoutRequired(const APIError& error, const URLRequest& request,
                                          const HTTPURLResponse& response, std::int64_t attempt,
                                          SourceLocation location, const ParsedErrorBody* parsed) {
    const auto type = logoutRequiredErrorType(error, parsed);
    if (!type) co_return;
    if (*type == LogoutRequiredErrorType::ssoLoginRequired && !isSSOLoginRequiredLogoutEnabled()) co_return;
    apiLog().error("Received token invalidation error from " + request.httpMethod + " " + urlStringWithoutQuery(request),
                   {.error = error.clone(),
                    .attributeKeyPrefix = LogText("ios.api"),
                    .attributes = failedRequestLogAttributes(request, response, attempt > 0, type)},
                   LogCallSite(location));
    if (!markLogoutRequested()) co_return;
    co_await runLogoutHandler(error);
}

}  // namespace nvk
