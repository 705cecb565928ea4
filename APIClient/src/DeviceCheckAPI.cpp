// Device attestation: the token queue, the two refreshes with their
// single-flight state, and the cookie operations.

#include "nvk/DeviceCheckAPI.h"

#include "nvk/APILog.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/BuildInfo.h"
#include "nvk/CodingBase64.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/MainExecutor.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PathReplacingIdentifiers.h"
#include "nvk/RequestMaker.h"
#include "nvk/RetryWithBackoff.h"
#include "nvk/Task.h"

#include <chrono>
#include <mutex>

namespace nvk {

namespace device_check_api {

constexpr std::string_view kDeviceCheckFile = "APIClient/DeviceCheckAPI";

LogCallSite deviceCheckSite(int line, const char* function) { return LogCallSite(kDeviceCheckFile, line, function); }

// As it is marked noreturn, a coroutine with a result may end in this call without a co_return
// after it.
[[noreturn]] void throwDeviceCheck(DeviceCheckError error) { throw TypedError<DeviceCheckError>(std::move(error)); }

Date now() { return Date(std::chrono::system_clock::now()); }

URL appending(const URL& root, std::string_view component) {
    return root.appendingPathComponent(std::string(component));
}

// Holds a provider from the start, and the setter replaces null as well, so readers may use the
// pointer without a test.
OSAllocatedUnfairLock<std::shared_ptr<DeviceAttestationProvider>>& providerSlot() {
    static auto* slot = new OSAllocatedUnfairLock<std::shared_ptr<DeviceAttestationProvider>>(
        std::make_shared<UnsupportedDeviceAttestationProvider>());
    return *slot;
}

// Turns each outcome into one of three: the token as base64, DeviceUnsupported, or
// TokenGenerationFailed. The provider's original error goes to the log and not to the caller.
// IsolatedDCDevice calls this for one request at a time.
Async<std::string> doIsolatedGenerateToken() {
    // This copy keeps the provider alive across the wait below, even if
    // setDeviceAttestationProvider() puts another one in the slot meanwhile.
    const auto provider = deviceAttestationProvider();
    if (!provider->isSupported()) {
        deviceCheckLog().error("DeviceCheck not supported on current device", {}, deviceCheckSite(__LINE__, "doIsolatedGenerateToken()"));
        throwDeviceCheck({DeviceCheckError::DeviceUnsupported{}});
    }
    ErrorPtr failure;
    std::vector<std::uint8_t> token;
    try {
        token = co_await provider->generateToken();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (!failure) co_return base64EncodedString(token);
    // A provider can report itself as supported and still fail with featureUnsupported; that
    // counts as an unsupported device too. Domain and code are tested together, because another
    // domain may use the same number for something else.
    if (failure->domain() == DeviceAttestationProviderError::errorDomain &&
        failure->code() == static_cast<std::int64_t>(DeviceAttestationProviderError::Code::featureUnsupported)) {
        deviceCheckLog().error("DeviceCheck not supported on current device", {}, deviceCheckSite(__LINE__, "doIsolatedGenerateToken()"));
        throwDeviceCheck({DeviceCheckError::DeviceUnsupported{}});
    }
    deviceCheckLog().error("DeviceCheck token generation failed", {.error = failure}, deviceCheckSite(__LINE__, "doIsolatedGenerateToken()"));
    throwDeviceCheck({DeviceCheckError::TokenGenerationFailed{}});
}

// `IsolatedDCDevice`: first in, first out, one generation at a time, each
// caller its own token. Each request is a task that waits for the one
// before it, whatever that one's outcome.
class IsolatedDCDevice {
public:
    static IsolatedDCDevice& shared() {
        static auto* device = new IsolatedDCDevice();
        return *device;
    }

    // Reading the tail and replacing it under one lock means that two callers cannot queue behind
    // the same task. With requests A, B and C, B waits for A and C waits for B.
    Task<std::string> enqueue() {
        std::lock_guard lock(mutex_);
        // The handle sits in a shared cell so that the running task can drop it once the wait is
        // over, while the task's closure still refers to that cell.
        auto previous = std::make_shared<std::optional<Task<std::string>>>(tail_);
        Task<std::string> task(TaskOptions{.name = "IsolatedDCDevice"},
                               [previous]() -> Async<std::string> { return afterPrevious(previous); });
        tail_ = task;
        return task;
    }

private:
    static Async<std::string> afterPrevious(std::shared_ptr<std::optional<Task<std::string>>> previous) {
        // Empty for the very first request only. tail_ is never cleared, so a request made after
        // an idle time waits on a finished task.
        if (*previous) {
            try {
                (void)co_await (*previous)->value();
            } catch (...) {
                // Its caller has its own outcome.
            }
            // The chain of finished requests is not kept.
            previous->reset();
        }
        co_return co_await doIsolatedGenerateToken();
    }

    // Guards tail_. It is held while a task is being queued, not while a token is being generated.
    std::mutex mutex_;
    std::optional<Task<std::string>> tail_;
};

// Main executor only.
std::optional<Task<void>>& pendingDeviceCheckRefresh() {
    // Holds the running refresh that further callers join, and is empty when none runs. It is
    // static, so the refresh is shared by all DeviceCheckAPI objects.
    static auto* pending = new std::optional<Task<void>>();
    return *pending;
}

// Follows the same main executor rule as the slot above. It is separate because this refresh
// returns a flag and goes to another endpoint, so the two kinds must not join each other.
std::optional<Task<PreauthDeviceCheckFlag>>& pendingPreauthDeviceCheckRefresh() {
    static auto* pending = new std::optional<Task<PreauthDeviceCheckFlag>>();
    return *pending;
}

// Three retries follow the first try. Starting at 1 second with a factor of 2, the waits come to
// 1, 2 and 4 seconds, well under the cap of 64. An error that shouldRetryRequest rejects ends the
// attempts early.
BackoffOptions refreshBackoff(ExecutorRef isolation) {
    return BackoffOptions{.maxRetries = 3,
                          .factor = 2.0,
                          .initialDelay = Duration::seconds(1),
                          .maxDelay = Duration::seconds(64),
                          .jitterRange = std::nullopt,
                          .log = &deviceCheckLog(),
                          .canRetry = [](const Error& error) { return shouldRetryRequest(error); },
                          .sleep = {},
                          .isolation = std::move(isolation)};
}

// The attempts run on a client of their own (the refresh outlives a caller).
struct Attestation {
    // A strong pointer, because DeviceCheckAPI keeps just a reference to its client and may be
    // gone while the refresh still runs.
    std::shared_ptr<BaseAPI> client;
    URL root;

    // One try: make a token, post it, copy the resulting cookie to the other hosts, count the
    // result. self is taken by value so that the coroutine frame owns it across its suspensions.
    static Async<void> refreshAttempt(Attestation self, std::int64_t attempt) {
        ErrorPtr failure;
        try {
            // Made anew in each attempt, so a retry does not send the token of the failed one
            // again.
            const auto token = co_await generateDeviceCheckToken();
            const RefreshDeviceCheckRequest body{token, deviceCheckBundleID(), std::nullopt};
            // Named, not temporaries of the awaited call: GCC 12 destroys
            // braced temporaries of a co_await expression twice.
            BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::none};
            options.location = SourceLocation{std::string(kDeviceCheckFile), 0, "refreshDeviceCheck()"};
            URL url = appending(self.root, "devicecheck");
            const auto response =
                co_await self.client->post<RefreshDeviceCheckResponse>(body, std::move(url), std::move(options));
            // A refusal arrives as a decoded body, not as an error. Throwing here sends it down
            // the same path as a transport failure, including the retry decision.
            if (!response.isOk) {
                throwDeviceCheck({DeviceCheckError::ValidationFailed{response.statusCode, response.description}});
            }
        } catch (...) {
            failure = toError(std::current_exception());
        }
        // The 3 below has to match maxRetries in refreshBackoff. If attempts 0 to 2 fail with
        // retryable errors, nothing is counted, and a failure of attempt 3 counts once. An error
        // that is not retryable counts at once. The error is then raised again so that
        // executeWithBackoff can decide on a retry.
        if (failure) {
            // One refresh counts one result: its last failure.
            if (attempt >= 3 || !shouldRetryRequest(*failure)) DeviceCheckAPI::logDeviceCheckResult(false);
            failure->raise();
        }
        // A short-lived object over the same client, used for its cookie methods; self.client
        // keeps that client alive meanwhile.
        DeviceCheckAPI api(*self.client, self.root);
        api.propagateDeviceCheckCookieToAdditionalDomains();
        // Success is counted only if a valid cookie is now in storage. An accepted response that
        // leaves no cookie counts as a failure, although the refresh itself does not throw.
        DeviceCheckAPI::logDeviceCheckResult(api.validDeviceCheckCookie().has_value());
    }

    static Async<void> refresh(Attestation self) {
        std::function<Async<void>(std::int64_t)> attempt = [self](std::int64_t index) {
            return refreshAttempt(self, index);
        };
        // The backoff is given the main executor, the same one that refreshDeviceCheck() starts
        // the task on.
        auto options = refreshBackoff(MainExecutor::shared());
        co_await executeWithBackoff(std::move(options), std::move(attempt));
    }

    // Unlike refreshAttempt it counts no result and copies no cookie; errors go straight to the
    // backoff. The request also carries the device id and asks for the flag, and the answer is
    // reduced to a verdict.
    static Async<PreauthDeviceCheckFlag> preauthAttempt(Attestation self) {
        const auto token = co_await generateDeviceCheckToken();
        const RefreshPreauthDeviceCheckRequest body{token, deviceCheckBundleID(),
                                                    AppGroupSharedData::shared()->deviceId().rawValue, true};
        // The client's own retries are switched off, as in refreshAttempt, because the backoff
        // around the attempt already repeats it; otherwise the two would multiply.
        BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::none};
        options.location = SourceLocation{std::string(kDeviceCheckFile), 0, "refreshPreAuthDeviceCheckAndReturnFlag()"};
        URL url = appending(self.root, "preauth_devicecheck");
        const auto response =
            co_await self.client->post<RefreshPreauthDeviceCheckResponse>(body, std::move(url), std::move(options));
        if (!response.isOk) {
            throwDeviceCheck({DeviceCheckError::ValidationFailed{response.statusCode, response.description}});
        }
        co_return response.verdict();
    }

    static Async<PreauthDeviceCheckFlag> preauthRefresh(Attestation self) {
        std::function<Async<PreauthDeviceCheckFlag>(std::int64_t)> attempt = [self](std::int64_t) {
            return preauthAttempt(self);
        };
        // No executor is named here, in contrast to the refresh above, and the attempt index goes
        // unused because nothing is counted.
        auto options = refreshBackoff({});
        co_return co_await executeWithBackoff<PreauthDeviceCheckFlag>(std::move(options), std::move(attempt));
    }
};

}  // namespace device_check_api



// The unknown case shares the final return, which also covers a value outside the enumerators.
// Leaving out a default lets the compiler warn about a case that is added later.
std::string_view rawValue(PreauthDeviceCheckFlag flag) {
    switch (flag) {
        case PreauthDeviceCheckFlag::flagged: return "flagged";
        case PreauthDeviceCheckFlag::notFlagged: return "notFlagged";
        case PreauthDeviceCheckFlag::unknown: break;
    }
    return "unknown";
}

std::string DeviceAttestationProviderError::errorDescription() const {
    return value == Code::featureUnsupported ? "Device attestation is not supported on this device"
                                             : "Device attestation failed";
}

Async<std::vector<std::uint8_t>> UnsupportedDeviceAttestationProvider::generateToken() {
    throw TypedError<DeviceAttestationProviderError>(
        DeviceAttestationProviderError{DeviceAttestationProviderError::Code::featureUnsupported});
    // Never reached, but the co_return makes this function a coroutine, so the error is raised
    // inside the coroutine body and not as an ordinary exception of a plain function.
    co_return std::vector<std::uint8_t>{};
}

// Returns a copy of the shared pointer, so the caller can use the provider after the lock is
// released.
std::shared_ptr<DeviceAttestationProvider> deviceAttestationProvider() {
    return device_check_api::providerSlot().withLock([](auto& provider) { return provider; });
}

// Passing null puts the unsupported provider back, which keeps the slot from ever being empty.
void setDeviceAttestationProvider(std::shared_ptr<DeviceAttestationProvider> provider) {
    if (!provider) provider = std::make_shared<UnsupportedDeviceAttestationProvider>();
    device_check_api::providerSlot().withLock([&](auto& slot) { slot = std::move(provider); });
}

// The generation runs in a queued task of its own, and the caller merely waits for its value. An
// error of that task is raised here.
Async<std::string> generateDeviceCheckToken() {
    const auto task = device_check_api::IsolatedDCDevice::shared().enqueue();
    co_return co_await task.value();
}

// Absent optional fields are left out of the body. The refresh passes no device id, so its body
// has no such key.
void RefreshDeviceCheckRequest::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("deviceToken", deviceToken);
    container.encodeIfPresent("bundleId", bundleId);
    container.encodeIfPresent("deviceId", deviceId);
}

// Here the device id is mandatory and written in every case; only the bundle id may be left out.
void RefreshPreauthDeviceCheckRequest::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("deviceToken", deviceToken);
    container.encodeIfPresent("bundleId", bundleId);
    container.encode("deviceId", deviceId);
    container.encode("requestFlag", requestFlag);
}

// isOk is the one required field. A body without it fails to decode, which is different from a
// body that says false.
RefreshDeviceCheckResponse RefreshDeviceCheckResponse::decode(Decoder& decoder) {
    auto container = decoder.container();
    RefreshDeviceCheckResponse response;
    response.isOk = container.decode<bool>("isOk");
    response.statusCode = container.decodeIfPresent<std::int64_t>("statusCode");
    response.description = container.decodeIfPresent<std::string>("description");
    return response;
}

// The outer fields tell whether the request was accepted, and the three flag fields tell how the
// flag lookup went. verdict() judges just the latter, so callers test isOk first.
RefreshPreauthDeviceCheckResponse RefreshPreauthDeviceCheckResponse::decode(Decoder& decoder) {
    auto container = decoder.container();
    RefreshPreauthDeviceCheckResponse response;
    response.isOk = container.decode<bool>("isOk");
    response.statusCode = container.decodeIfPresent<std::int64_t>("statusCode");
    response.description = container.decodeIfPresent<std::string>("description");
    response.flagIsOk = container.decodeIfPresent<bool>("flagIsOk");
    response.flagStatusCode = container.decodeIfPresent<std::int64_t>("flagStatusCode");
    response.flag = container.decodeIfPresent<bool>("flag");
    return response;
}

// The order of the tests matters. Status 200 with flagIsOk and flag both true gives flagged; 200
// without flagIsOk gives notFlagged; 200 with flagIsOk true but no flag gives unknown.
PreauthDeviceCheckFlag RefreshPreauthDeviceCheckResponse::verdict() const {
    // An absent status also compares unequal to 200, so a response without one ends here as
    // unknown.
    if (flagStatusCode != 200) return PreauthDeviceCheckFlag::unknown;
    if (!flagIsOk.value_or(false)) return PreauthDeviceCheckFlag::notFlagged;
    if (!flag) return PreauthDeviceCheckFlag::unknown;
    return *flag ? PreauthDeviceCheckFlag::flagged : PreauthDeviceCheckFlag::notFlagged;
}

// Without a recognised application there is no id, and the requests then leave the field out.
std::optional<std::string> deviceCheckBundleID() {
    switch (BuildInfo::application()) {
        case BuildInfo::Application::quorREL: return "com.norvik.chat";
        case BuildInfo::Application::kavel: return "com.norvik.kavel";
        case BuildInfo::Application::unknown: break;
    }
    return std::nullopt;
}

// refreshURL_ is built from the member, since the parameter has been moved from by then;
// backendRoot_ must therefore be declared before it. The client must outlive this object and be
// owned by a shared_ptr, because the refreshes call shared_from_this() on it.
DeviceCheckAPI::DeviceCheckAPI(BaseAPI& client, URL backendRoot)
    : client_(client), backendRoot_(std::move(backendRoot)),
      refreshURL_(device_check_api::appending(backendRoot_, "devicecheck")) {}

URL DeviceCheckAPI::preauthRefreshURL() const { return device_check_api::appending(backendRoot_, "preauth_devicecheck"); }

// Null if the maker, the session or the storage is missing, so each caller has to test the result.
std::shared_ptr<HTTPCookieStorage> DeviceCheckAPI::cookieStorage() const {
    const auto& maker = client_.requestMaker();
    if (!maker) return nullptr;
    const auto session = maker->session();
    return session ? session->configuration().httpCookieStorage : nullptr;
}

// Runs at most one refresh at a time. The first caller starts the task and later clears the slot;
// callers who arrive in between wait for the same task and get the same error if it fails.
Async<void> DeviceCheckAPI::refreshDeviceCheck() {
    // Built before the first suspension. From then on the coroutine uses this copy and no member,
    // so the DeviceCheckAPI object may go away while it waits.
    const device_check_api::Attestation attestation{client_.shared_from_this(), backendRoot_};
    auto& main = MainExecutor::shared();
    // The pending slot may be touched on the main executor only, hence this hop and the one after
    // the wait.
    co_await main.hop();
    if (auto& pending = device_check_api::pendingDeviceCheckRefresh()) {
        // Copied out of the slot, because the caller who started the refresh resets the slot while
        // this one may still be waiting.
        const auto joined = *pending;
        co_await joined.value();
        co_return;
    }
    Task<void> task(TaskOptions{.name = "refreshDeviceCheck", .executor = main},
                    [attestation]() { return device_check_api::Attestation::refresh(attestation); });
    // No suspension lies between the test of the slot and this store, so a second caller cannot
    // start a refresh of its own in between.
    device_check_api::pendingDeviceCheckRefresh() = task;
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and the hop and the reset below must happen on failure too.
    ErrorPtr failure;
    try {
        co_await task.value();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await main.hop();
    // Cleared before the error is raised. If it stayed set, later calls would join the finished
    // task and get its old result instead of refreshing.
    device_check_api::pendingDeviceCheckRefresh().reset();
    if (failure) failure->raise();
}

// Asks for the cookies that would be sent to the refresh URL and takes the first with the right
// name that has not expired. One point in time serves both the query and the expiry test.
std::optional<HTTPCookie> DeviceCheckAPI::validDeviceCheckCookie() const {
    const auto storage = cookieStorage();
    if (!storage) return std::nullopt;
    const auto at = device_check_api::now();
    for (auto& cookie : storage->cookies(refreshURL(), at)) {
        if (cookie.name == deviceCheckCookieName && !cookie.isExpired(at)) return std::move(cookie);
    }
    return std::nullopt;
}

// The URL must be on the backend's host. The refresh URL is left out because a check made for the
// refresh request would call for another refresh.
bool DeviceCheckAPI::shouldPerformDeviceCheck(const URL& url) const {
    return url.host() == backendRoot_.host() && !(url == refreshURL());
}

// Stores a copy of the valid cookie for each additional host. It does nothing if there are no such
// hosts or no valid cookie, so it has to run after a refresh has delivered one.
void DeviceCheckAPI::propagateDeviceCheckCookieToAdditionalDomains() const {
    const auto storage = cookieStorage();
    if (!storage) {
        deviceCheckLog().assertionFailure("Expected cookie storage to not be nil", {},
                                          device_check_api::deviceCheckSite(__LINE__, "propagateDeviceCheckCookieToAdditionalDomains()"));
        return;
    }
    std::vector<std::string> hosts;
    for (const auto& url : additionalDeviceCheckCookieURLs()) {
        auto host = url.host();
        if (!host) continue;
        // The cast matters: tolower is undefined for negative values, which a plain char may hold.
        // Lower case makes the exact comparison with the cookie's domain below meaningful.
        for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        hosts.push_back(std::move(*host));
    }
    if (hosts.empty()) return;
    const auto cookie = validDeviceCheckCookie();
    if (!cookie) return;
    const auto at = device_check_api::now();
    for (const auto& host : hosts) {
        // The cookie's own host already has it. With a cookie for host A and a list of A and B,
        // one copy is stored, for B.
        if (host == cookie->domain) continue;
        HTTPCookie copy = *cookie;
        copy.domain = host;
        // Only the domain and this mark change; value, path and expiry stay those of the original.
        copy.isSecure = true;
        storage->setCookie(std::move(copy), at);
    }
}

// Builds a cookie for the web root's host and returns it without storing it. Nothing is returned
// if there is no valid cookie or that URL has no host.
std::optional<HTTPCookie> DeviceCheckAPI::createWebViewDeviceCheckCookie() const {
    const auto cookie = validDeviceCheckCookie();
    if (!cookie) return std::nullopt;
    const auto host = chatWebRootURL().host();
    if (!host) return std::nullopt;
    const auto at = device_check_api::now();
    HTTPCookie copy;
    copy.name = cookie->name;
    copy.value = cookie->value;
    copy.domain = *host;
    copy.path = "/";
    copy.isSecure = true;
    // The original expiry is kept where there is one; otherwise the copy lasts 86,400 seconds, one
    // day from now.
    copy.expiresDate = cookie->expiresDate ? *cookie->expiresDate : at + std::chrono::duration<double>(86'400);
    copy.creationDate = at;
    return copy;
}

void DeviceCheckAPI::logDeviceCheckResult(bool success) {
    apiLog().count("devicecheck.result", 1, "ios.api", LogMetricOptions{.tags = {{"success", success}}},
                   device_check_api::deviceCheckSite(__LINE__, "logDeviceCheckResult(success:)"));
}

// Works like refreshDeviceCheck(), with a slot of its own, and gives joined callers the same flag.
// Its task is started without naming an executor; only the slot is handled on the main one.
Async<PreauthDeviceCheckFlag> DeviceCheckAPI::refreshPreAuthDeviceCheckAndReturnFlag() {
    // Taken before the first suspension, for the same reason as in refreshDeviceCheck().
    const device_check_api::Attestation attestation{client_.shared_from_this(), backendRoot_};
    auto& main = MainExecutor::shared();
    co_await main.hop();
    if (auto& pending = device_check_api::pendingPreauthDeviceCheckRefresh()) {
        deviceCheckLog().info("Reusing existing pre auth DeviceCheck task", {},
                              device_check_api::deviceCheckSite(__LINE__, "refreshPreAuthDeviceCheckAndReturnFlag()"));
        const auto joined = *pending;
        co_return co_await joined.value();
    }
    Task<PreauthDeviceCheckFlag> task(TaskOptions{.name = "refreshPreAuthDeviceCheck"},
                                      [attestation]() { return device_check_api::Attestation::preauthRefresh(attestation); });
    device_check_api::pendingPreauthDeviceCheckRefresh() = task;
    ErrorPtr failure;
    std::optional<PreauthDeviceCheckFlag> flag;
    try {
        flag = co_await task.value();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await main.hop();
    device_check_api::pendingPreauthDeviceCheckRefresh().reset();
    if (failure) failure->raise();
    // Always set at this point: either the wait stored a flag, or it left a failure that was
    // raised on the line above.
    co_return *flag;
}

// Looks under the pre-auth URL, not the refresh URL, and returns the value of the first cookie
// with the right name. It makes no expiry test of its own and leaves that to the time passed to
// the query.
std::optional<std::string> DeviceCheckAPI::preauthDeviceCheckCookieValue() const {
    const auto storage = cookieStorage();
    if (!storage) return std::nullopt;
    for (const auto& cookie : storage->cookies(preauthRefreshURL(), device_check_api::now())) {
        if (cookie.name == preauthDeviceCheckCookieName) return cookie.value;
    }
    return std::nullopt;
}

}  // namespace nvk
