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

namespace nvk {

namespace {

constexpr std::string_view kFile = "APIClient/BaseAPI";

Async<void> assignLastResponse(std::weak_ptr<BaseAPI> client, APIResponse response) {
    if (auto strong = client.lock()) strong->setLastAPIResponse(std::move(response));
    co_return;
}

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

BaseAPI::BaseAPI(std::shared_ptr<RequestMakerType> requestMaker) : requestMaker_(std::move(requestMaker)) {}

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
    return eraseToAnyPublisher(lastAPIResponse_.publisher());
}

AuthChallengeAnswer BaseAPI::handleAuthenticationChallenge(const URLAuthenticationChallenge& challenge) {
    return CertificatePinning::shared()->handleAuthenticationChallenge(challenge);
}

Async<void> BaseAPI::prepareRequest(URLRequest& request, const ContentType& contentType,
                                    const std::optional<Token>& oneTimeToken) {
    const auto headers = co_await httpHeaders(request, contentType, oneTimeToken);
    for (const auto& [name, value] : headers) request.setValue(value, name);
}

Async<bool> BaseAPI::shouldRetryRequestAfterDeviceCheck(const URLRequest&, const HTTPURLResponse&,
                                                        std::function<Async<Bytes>()>) {
    co_return false;
}

void BaseAPI::publishAPIResponse(const URL& url, int statusCode, const Bytes* errorData,
                                 const ParsedErrorBody* parsed) {
    auto errorType = parsed != nullptr && errorData != nullptr ? classifyErrorType(statusCode, errorData, *parsed)
                                                                : classifyErrorType(statusCode, errorData);
    APIResponse response{classifyRequestType(url, publicAPIURL()), statusCode, std::move(errorType)};
    std::weak_ptr<BaseAPI> client = weak_from_this();
    Task<void>(TaskOptions{.name = "publishAPIResponse", .executor = MainExecutor::shared()},
               [client, response = std::move(response)]() { return assignLastResponse(client, response); });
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
