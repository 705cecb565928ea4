// The signed clients: signing, credential renewal, the attestation cookie
// before a request and after a 403 "dc", and the cookie reset.

#include "nvk/AccountAgnosticAPI.h"

#include "nvk/APICoding.h"
#include "nvk/APIEndpointRoots.h"
#include "nvk/APIError.h"
#include "nvk/APILog.h"
#include "nvk/APIResponseErrorType.h"
#include "nvk/AuthTokenProvider.h"
#include "nvk/CloudflareError.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/MainExecutor.h"
#include "nvk/PathReplacingIdentifiers.h"
#include "nvk/RequestHeaders.h"
#include "nvk/RequestMaker.h"
#include "nvk/Scopes.h"
#include "nvk/Statsc.h"
#include "nvk/URLResponse.h"
#include "nvk/URLUtilities.h"

#include <chrono>

namespace nvk {

namespace account_agnostic_api {

constexpr std::string_view kAccountAgnosticFile = "APIClient/AccountAgnosticAPI";

LogCallSite accountAgnosticSite(int line, const char* function) { return LogCallSite(kAccountAgnosticFile, line, function); }

// The scheme is lowercased before the comparison, so "HTTPS" and "https" both pass. The cast to
// unsigned char is needed because std::tolower is undefined for negative char values.
bool isHTTPS(const URL& url) {
    std::string lower = url.scheme();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "https";
}

// The common-headers call for the chosen signing; the provider is only
// asked when the request is signed.
Async<BaseAPI::HTTPHeaders> signedOrNot(std::shared_ptr<AccountAgnosticAPI> client, URLRequest request,
                                        BaseAPI::ContentType contentType, std::optional<Token> oneTimeToken) {
    // A URL that fails the check is not an error: the request still gets its common headers, but
    // without credentials, and the one-time token is dropped.
    if (!client->signsRequests(request.url)) {
        // Only the URL without its query items goes into the log, since a query can carry private
        // values. If no such URL can be formed, the text "(unknown)" stands in.
        const auto url = withoutQueryItems(request.url);
        apiLog().warn("Attempted to sign a request to a non-internal URL: " +
                          (url ? url->absoluteString() : std::string("(unknown)")),
                      {}, accountAgnosticSite(__LINE__, "httpHeaders(for:contentType:oneTimeToken:)"));
        const auto unauthenticated = BaseAPI::RequestAuthenticationType::unauthenticated();
        co_return co_await commonHeaders(request, contentType, unauthenticated);
    }
    // auth() may suspend and switch to the main executor. The client, request and tokens are held
    // by value in this coroutine, so they outlive that wait.
    auto auth = co_await client->auth();
    const auto authenticated = BaseAPI::RequestAuthenticationType::authenticated(std::move(auth), std::move(oneTimeToken));
    co_return co_await commonHeaders(request, contentType, authenticated);
}

}  // namespace account_agnostic_api



// deviceCheck_ is built from the member backendRoot_, because the parameter of that name has
// already been moved from. Members are initialized in the order of their declaration, so
// backendRoot_ must stay declared ahead of deviceCheck_.
AccountAgnosticAPI::AccountAgnosticAPI(std::shared_ptr<RequestMakerType> requestMaker,
                                       std::shared_ptr<TokenProviding> auth, URL backendRoot)
    : BaseAPI(std::move(requestMaker)),
      injectedAuth_(std::move(auth)),
      backendRoot_(std::move(backendRoot)),
      deviceCheck_(*this, backendRoot_) {}

// The client has to be owned by a shared_ptr from the start, because its methods call
// shared_from_this() to stay alive across suspensions. Without a backendRoot the client uses
// BaseAPI::backendAPIURL().
std::shared_ptr<AccountAgnosticAPI> AccountAgnosticAPI::make(std::shared_ptr<RequestMakerType> requestMaker,
                                                             std::shared_ptr<TokenProviding> auth,
                                                             std::optional<URL> backendRoot) {
    return std::shared_ptr<AccountAgnosticAPI>(new AccountAgnosticAPI(
        std::move(requestMaker), std::move(auth), backendRoot ? std::move(*backendRoot) : BaseAPI::backendAPIURL()));
}

// An injected provider wins and is returned without a thread switch. Otherwise auth_ is filled
// once from the process-wide provider and reused. Two overlapping calls can both find auth_ empty,
// since the await between test and store may suspend, but the singleton registration gives both
// the same provider.
Async<std::shared_ptr<TokenProviding>> AccountAgnosticAPI::auth() {
    if (injectedAuth_) co_return injectedAuth_;
    auto self = std::static_pointer_cast<AccountAgnosticAPI>(shared_from_this());
    // auth_ has no lock of its own; the switch to the main executor comes first so that it is
    // tested there.
    co_await MainExecutor::shared().hop();
    if (!self->auth_) self->auth_ = co_await processAuthTokenProvider();
    co_return self->auth_;
}

// Decides whether credentials may travel to a URL: the scheme must be https, and the host must be
// internal, the backend root's or the public API's. Plain http to the backend host is therefore
// refused although the host matches.
bool AccountAgnosticAPI::signsRequests(const URL& url) const {
    if (!account_agnostic_api::isHTTPS(url)) return false;
    const auto& host = url.host();
    // A URL without a host has to stop here. Two empty optionals compare equal, so it would
    // otherwise match a backend root that has no host either.
    if (!host) return false;
    static const auto* publicAPIHost = new std::optional<std::string>(publicAPIRootURL().host());
    return isInternalURL(url) || host == backendRoot_.host() || host == *publicAPIHost;
}

// This is a plain function, not a coroutine: signedOrNot takes its parameters by value, so the
// references received here need to be valid only during the call itself.
Async<BaseAPI::HTTPHeaders> AccountAgnosticAPI::httpHeaders(const URLRequest& request, const ContentType& contentType,
                                                            const std::optional<Token>& oneTimeToken) {
    return account_agnostic_api::signedOrNot(std::static_pointer_cast<AccountAgnosticAPI>(shared_from_this()), request, contentType,
                       oneTimeToken);
}

// Answers true only when the error calls for renewal and the renewal finished without an
// exception. A failed renewal is logged and answered with false, so its exception does not replace
// the error that led here.
Async<bool> AccountAgnosticAPI::shouldRetryAfterCredentialRenewal(const APIError& error) {
    if (!requiresCredentialRenewal(error)) co_return false;
    auto self = std::static_pointer_cast<AccountAgnosticAPI>(shared_from_this());
    // The exception is carried out of the handler in this variable because co_await is not allowed
    // inside a catch block, and the switch to the main executor comes before the logging.
    ErrorPtr failure;
    try {
        co_await self->performCredentialRenewal();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await MainExecutor::shared().hop();
    if (!failure) co_return true;
    apiLog().error("Failed to renew credentials", {.error = failure}, account_agnostic_api::accountAgnosticSite(__LINE__, "shouldRetryAfterCredentialRenewal(with:)"));
    co_return false;
}

// Renewal goes through the process-wide provider, whether or not a provider was injected. The
// renewed token is discarded here; a request sent later asks for its token through auth().
Async<void> AccountAgnosticAPI::performCredentialRenewal() {
    // The lambda captures nothing, so its coroutine does not depend on the closure staying alive
    // while it is suspended.
    std::function<Async<void>()> renewal = []() -> Async<void> {
        const auto provider = co_await processAuthTokenProvider();
        (void)co_await provider->renewCredentials();
    };
    std::function<StatscTags(const Result<void>&)> tags = [](const Result<void>& outcome) {
        return StatscTags{{"credential_renewal_latency.success", outcome.isSuccess()}};
    };
    auto callSite = account_agnostic_api::accountAgnosticSite(__LINE__, "performCredentialRenewal()");
    co_await apiLog().measureLatency<void>("credential_renewal_latency", "ios.", std::move(tags), std::move(renewal),
                                           LogMetricOptions{}, std::move(callSite));
}

// Headers are set first, then the attestation cookie is refreshed if the URL needs one and no
// valid one exists. The request is read again after the first await, so the caller must keep it
// alive until this completes. An exception from the refresh passes to the caller, with the headers
// already set.
Async<void> AccountAgnosticAPI::prepareRequest(URLRequest& request, const ContentType& contentType,
                                               const std::optional<Token>& oneTimeToken) {
    auto self = std::static_pointer_cast<AccountAgnosticAPI>(shared_from_this());
    co_await BaseAPI::prepareRequest(request, contentType, oneTimeToken);
    const auto& deviceCheck = self->deviceCheck();
    if (!deviceCheck.shouldPerformDeviceCheck(request.url)) co_return;
    if (deviceCheck.validDeviceCheckCookie()) co_return;
    // The refresh works on a copy, which lives in this coroutine's frame for as long as the await
    // lasts.
    auto refreshing = deviceCheck;
    co_await refreshing.refreshDeviceCheck();
}

namespace account_agnostic_api {

// The caller is a plain function that must return an Async<bool>, so the constant answer needs a
// small coroutine of its own.
Async<bool> noDeviceCheckDemand() { co_return false; }

}  // namespace account_agnostic_api

// The data callback is not called for a response that fails either test, so a 401, for example,
// gives false without its body being read.
Async<bool> AccountAgnosticAPI::shouldRetryRequestAfterDeviceCheck(const URLRequest& request,
                                                                   const HTTPURLResponse& response,
                                                                   std::function<Async<Bytes>()> data) {
    // Nearly every response is no attestation demand: answered without the
    // large frame of the demand's handling.
    if (response.statusCode() != 403 || !deviceCheck().shouldPerformDeviceCheck(response.url())) {
        return account_agnostic_api::noDeviceCheckDemand();
    }
    return retryAfterDeviceCheckDemand(request, response, std::move(data));
}

// Reads the body, checks it for the "dc" type, refreshes the cookie and then answers true, so that
// the request is sent again. The request's method is read only after the body has arrived, so the
// caller must keep the request alive past that await.
Async<bool> AccountAgnosticAPI::retryAfterDeviceCheckDemand(const URLRequest& request, const HTTPURLResponse& response,
                                                            std::function<Async<Bytes>()> data) {
    auto self = std::static_pointer_cast<AccountAgnosticAPI>(shared_from_this());
    auto deviceCheck = self->deviceCheck();
    const URL url = response.url();
    std::optional<Bytes> body;
    try {
        // A body that cannot be read is treated as no demand: the answer is false and the read
        // error goes no further.
        body = co_await data();
    } catch (...) {
        co_return false;
    }
    bool isDeviceCheckError = false;
    try {
        // The view carries an explicit size because the bytes need not end in a null. Only an
        // Error thrown by the decoding is turned into false; other exceptions reach the caller.
        const auto decoded = APICoding::decoder().decode<CloudflareError>(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        isDeviceCheckError = decoded.type == "dc";
    } catch (const Error&) {
        co_return false;
    }
    if (!isDeviceCheckError) co_return false;

    // Whether a valid cookie exists and its expiry, never its value: the
    // value is an attestation credential and this goes to remote sinks.
    const auto cookie = deviceCheck.validDeviceCheckCookie();
    LogAttributes attributes{{"has_valid_cookie", cookie.has_value()}};
    if (cookie) {
        // The expiry is logged as the raw tick count of its clock, not as a formatted date. A
        // cookie without an expiry is logged as "session".
        attributes.emplace("cookie_expires", cookie->expiresDate
                                                 ? std::to_string(static_cast<std::int64_t>(
                                                       cookie->expiresDate->time_since_epoch().count()))
                                                 : std::string("session"));
    }
    deviceCheckLog().warn("Got DeviceCheck error",
                          {.attributeKeyPrefix = "ios.device_check", .attributes = std::move(attributes)},
                          account_agnostic_api::accountAgnosticSite(__LINE__, "shouldRetryRequestAfterDeviceCheck(with:response:data:)"));

    // An empty method becomes nullopt, so the metric tag is present without a value instead of
    // holding an empty string.
    const std::optional<std::string> method =
        request.httpMethod.empty() ? std::nullopt : std::optional<std::string>(request.httpMethod);
    const std::string path = pathReplacingIdentifiers(url);
    // The lambda owns a copy of the checker, and mutable makes that copy non-const for the
    // refresh.
    std::function<Async<void>()> refresh = [deviceCheck]() mutable { return deviceCheck.refreshDeviceCheck(); };
    std::function<StatscTags(const Result<void>&)> tags = [method, path](const Result<void>& outcome) {
        StatscTags values{{"success", outcome.isSuccess()}, {"failed_request.path", path}};
        values.emplace("failed_request.method",
                       method ? std::optional<StatscTagValue>(*method) : std::optional<StatscTagValue>());
        return values;
    };
    auto callSite =
        account_agnostic_api::accountAgnosticSite(__LINE__, "shouldRetryRequestAfterDeviceCheck(with:response:data:)");
    // An exception leaving this await skips the true below and reaches the caller, so a retry is
    // announced only after the measured refresh has returned normally.
    co_await apiLog().measureLatency<void>("device_check.refresh_after_failure_latency", "ios.device_check",
                                           std::move(tags), std::move(refresh), LogMetricOptions{}, std::move(callSite));
    co_return true;
}

// Deletes just the two named cookies for the backend root and the additional URLs, leaving others
// in the storage alone. Without a request maker, session or cookie storage there is nothing to
// clear and it returns quietly.
void AccountAgnosticAPI::reset() {
    const auto& maker = requestMaker();
    const auto session = maker ? maker->session() : nullptr;
    const auto storage = session ? session->configuration().httpCookieStorage : nullptr;
    if (!storage) return;
    std::vector<URL> urls{backendRoot_};
    for (const auto& url : additionalDeviceCheckCookieURLs()) urls.push_back(url);
    const Date now(std::chrono::system_clock::now());
    for (const auto& url : urls) {
        for (const auto& cookie : storage->cookies(url, now)) {
            if (cookie.name == "_puid" || cookie.name == deviceCheckCookieName) storage->deleteCookie(cookie);
        }
    }
}

API::API(std::shared_ptr<RequestMakerType> requestMaker, Account account, URL backendRoot,
         std::shared_ptr<TokenProviding> auth)
    : AccountAgnosticAPI(std::move(requestMaker), std::move(auth), std::move(backendRoot)), account_(std::move(account)) {}

// Unlike AccountAgnosticAPI::make, a null request maker is replaced by a shared-session one here.
// A null auth is passed on and makes auth() fall back to the process-wide provider.
std::shared_ptr<API> API::make(std::shared_ptr<RequestMakerType> requestMaker, Account account,
                               std::optional<URL> backendRoot, std::shared_ptr<TokenProviding> auth) {
    if (!requestMaker) requestMaker = makeSharedRequestMaker();
    return std::shared_ptr<API>(new API(std::move(requestMaker), std::move(account),
                                        backendRoot ? std::move(*backendRoot) : BaseAPI::backendAPIURL(),
                                        std::move(auth)));
}

Async<BaseAPI::HTTPHeaders> API::httpHeaders(const URLRequest& request, const ContentType& contentType,
                                             const std::optional<Token>& oneTimeToken) {
    // The arguments are copied now: the caller's may be gone when the
    // headers are awaited.
    return workspaceHeaders(std::static_pointer_cast<API>(shared_from_this()), request, contentType, oneTimeToken);
}

Async<BaseAPI::HTTPHeaders> API::workspaceHeaders(std::shared_ptr<API> self, URLRequest request,
                                                  ContentType contentType, std::optional<Token> oneTimeToken) {
    // The call must name the base class. A plain httpHeaders call on self would reach
    // API::httpHeaders, which calls this function again without end. Holding self by value keeps
    // account_ readable after the await.
    auto headers = co_await self->AccountAgnosticAPI::httpHeaders(request, contentType, oneTimeToken);
    addAccountHeaders(headers,
                      AccountHeaderFields{self->account_.accountID, self->account_.shouldIncludeAccountIDHeader,
                                          self->account_.residencyRegion},
                      isDefaultBrowser());
    co_return headers;
}

// Each call builds a new RequestMaker, but on the shared session and the shared pinning object.
std::shared_ptr<RequestMakerType> makeSharedRequestMaker() {
    return std::make_shared<RequestMaker>(GlobalURLSession::sharedSession(), CertificatePinning::shared());
}

Factory<std::shared_ptr<AccountAgnosticAPI>> accountAgnosticAPIRegistration(const Container& container) {
    return Factory<std::shared_ptr<AccountAgnosticAPI>>(container, "accountAgnosticAPI",
                                                        [] { return AccountAgnosticAPI::make(makeSharedRequestMaker()); })
        .scope(sharedCachedScope());
}

const StatsigExperimentLayer& networkErrorsExperimentLayer() {
    // Built on first use and deliberately never destroyed, so the returned reference stays valid
    // even during static destruction at exit.
    static const auto* layer = new StatsigExperimentLayer("quorrel_ios_network_errors_2", false, true);
    return *layer;
}

}  // namespace nvk
