/*
 * Holds the process-wide settings that the API clients share, along with the fixed texts, codes
 * and conversions of their request and error types. Each setting sits in its own lock box, so
 * getters return copies and setters replace the value under the lock, from any thread. The logout
 * handler is kept apart from these boxes and works with a latch: installing a handler re-arms the
 * latch, and the first failure that calls for a logout claims it, so a burst of such failures runs
 * the handler once.
 */
#include "nvk/BaseAPI.h"

#include "nvk/APIError.h"
#include "nvk/APILog.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/Async.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/NetworkState.h"
#include "nvk/OSAllocatedUnfairLock.h"

namespace nvk {

namespace {

// One lock box per setting, made on first use and never destroyed.
template <class Value, class Tag>
const OSAllocatedUnfairLock<Value>& box() {
    // Value{} decides what a setting reads as before it is first set: false for the flags, null
    // for the observers, nullopt for the country code and an empty set for the URLs.
    static const auto* made = new OSAllocatedUnfairLock<Value>(Value{});
    return *made;
}

// The tags are never defined; they only tell boxes of equal value type apart. Without them
// box<bool, MetricsTag> and box<bool, LogoutLatchTag> would be one box, and setting one flag would
// change the other.
struct StreamingDebugTag;
struct StorefrontTag;
struct MetricsTag;
struct SSOLogoutTag;
struct AppStateTag;
struct NetworkStateTag;
struct LogoutLatchTag;
struct CookieURLsTag;

template <class Value, class Tag>
void store(Value value) {
    // The old value is released while the lock is held, so the destructor of a replaced observer
    // must not read or write the same setting.
    box<Value, Tag>().withLock([&](Value& stored) { stored = std::move(value); });
}

// This handler has no lock. It is read on the main executor when a logout runs, so it must be
// replaced there too.
BaseAPI::LogoutHandler& logoutHandler() {
    static auto* handler = new BaseAPI::LogoutHandler();
    return *handler;
}

}  // namespace

std::string_view BaseAPI::rawValue(Method method) {
    switch (method) {
    case Method::get: return "GET";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::delete_: return "DELETE";
    }
    // Reached only by a value outside the enum, since the switch handles each named method.
    return "GET";
}

// Searches through rawValue, so the spellings exist in one place. The match is exact: "POST" gives
// post, while "post" gives nullopt.
std::optional<BaseAPI::Method> BaseAPI::method(std::string_view raw) {
    for (auto candidate : {Method::get, Method::post, Method::put, Method::patch, Method::delete_}) {
        if (rawValue(candidate) == raw) return candidate;
    }
    return std::nullopt;
}

std::string BaseAPI::ContentType::description() const {
    switch (kind_) {
    case Kind::multipartFormData:
        return boundary_ ? "multipart/form-data; boundary=" + *boundary_ : "multipart/form-data";
    case Kind::json: return "application/json";
    case Kind::audio: return "audio/mpeg";
    }
    return {};
}

std::string BaseAPI::InternalRequestError::errorDescription() const {
    switch (value) {
    case InternalRequestErrorCase::noURL:
        return CustomLocalizedStringKey("An unknown error occurred (Error code 1)").localizedString();
    case InternalRequestErrorCase::certificatePinningFailed:
        return CustomLocalizedStringKey("The server certificate could not be verified").localizedString();
    // The two retry cases are internal signals to send a request again and have no text.
    // userVisibleDescription() asserts that they never reach a user.
    case InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh:
    case InternalRequestErrorCase::retryNeededAfterCredentialRenewal:
        break;
    }
    return {};
}

std::string BaseAPI::InternalRequestError::userVisibleDescription() const {
    apiLog().assertThat(!isRetryNeeded(), "This error should never be shown to a user", {},
                        LogCallSite("APIClient/BaseAPI", __LINE__, "errorDescription"));
    return errorDescription();
}

bool BaseAPI::InternalRequestError::isRetryNeeded() const {
    return value == InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh ||
           value == InternalRequestErrorCase::retryNeededAfterCredentialRenewal;
}

ErrorPtr BaseAPI::makeError(InternalRequestErrorCase value) {
    return std::make_shared<TypedError<InternalRequestError>>(InternalRequestError{value});
}

bool BaseAPI::isInternalRequestError(const Error& error, InternalRequestErrorCase value) {
    // The cast gives null for an error of another type, which then counts as no match.
    const auto* typed = dynamic_cast<const TypedError<InternalRequestError>*>(&error);
    return typed && typed->payload().value == value;
}

std::optional<double> BaseAPI::DownloadProgress::fractionCompleted() const {
    // A total of zero or less gives no fraction, which also avoids a division by zero. With 50 of
    // 200 bytes written the result is 0.25.
    if (totalBytesExpectedToWrite < 1) return std::nullopt;
    return static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite);
}

bool BaseAPI::isStreamingDebugEnabled() { return box<bool, StreamingDebugTag>().value(); }
void BaseAPI::setIsStreamingDebugEnabled(bool enabled) { store<bool, StreamingDebugTag>(enabled); }

std::optional<std::string> BaseAPI::storefrontCountryCode() {
    return box<std::optional<std::string>, StorefrontTag>().value();
}
void BaseAPI::setStorefrontCountryCode(std::optional<std::string> code) {
    store<std::optional<std::string>, StorefrontTag>(std::move(code));
}

bool BaseAPI::isRequestMetricsCollectionEnabled() { return box<bool, MetricsTag>().value(); }
void BaseAPI::setIsRequestMetricsCollectionEnabled(bool enabled) { store<bool, MetricsTag>(enabled); }

bool BaseAPI::isSSOLoginRequiredLogoutEnabled() { return box<bool, SSOLogoutTag>().value(); }
void BaseAPI::setIsSSOLoginRequiredLogoutEnabled(bool enabled) { store<bool, SSOLogoutTag>(enabled); }

std::shared_ptr<ApplicationStateObserver> BaseAPI::applicationStateObserver() {
    return box<std::shared_ptr<ApplicationStateObserver>, AppStateTag>().value();
}
void BaseAPI::setApplicationStateObserver(std::shared_ptr<ApplicationStateObserver> observer) {
    store<std::shared_ptr<ApplicationStateObserver>, AppStateTag>(std::move(observer));
}

std::shared_ptr<NetworkStateObserver> BaseAPI::networkStateObserver() {
    return box<std::shared_ptr<NetworkStateObserver>, NetworkStateTag>().value();
}
void BaseAPI::setNetworkStateObserver(std::shared_ptr<NetworkStateObserver> observer) {
    store<std::shared_ptr<NetworkStateObserver>, NetworkStateTag>(std::move(observer));
}

bool BaseAPI::hasRequestedLogout() { return box<bool, LogoutLatchTag>().value(); }
void BaseAPI::setHasRequestedLogout(bool requested) { store<bool, LogoutLatchTag>(requested); }

// Test and set happen under one lock. If two failures arrive together, the first finds the latch
// false, sets it and gets true; the second gets false. Calling hasRequestedLogout() and then the
// setter would let both through.
bool BaseAPI::markLogoutRequested() {
    return box<bool, LogoutLatchTag>().withLock([](bool& requested) {
        const bool wasArmed = !requested;
        requested = true;
        return wasArmed;
    });
}

const BaseAPI::LogoutHandler& BaseAPI::onLogoutRequired() { return logoutHandler(); }

void BaseAPI::setOnLogoutRequired(LogoutHandler handler) {
    // The new handler is in place before the latch is re-armed, so a logout admitted afterwards
    // does not find the old one.
    logoutHandler() = std::move(handler);
    resetHasRequestedLogout();
}

std::int64_t DeviceCheckError::errorCode() const {
    // The codes are written out and do not follow the order of the variant. An alternative added
    // without an overload here fails to compile.
    struct Code {
        std::int64_t operator()(const ValidationFailed&) const { return 2; }
        std::int64_t operator()(const DeviceUnsupported&) const { return 0; }
        std::int64_t operator()(const TokenGenerationFailed&) const { return 1; }
    };
    return std::visit(Code{}, value);
}

std::string DeviceCheckError::errorDescription() const {
    struct Describe {
        std::string operator()(const ValidationFailed& failure) const {
            // Missing parts still give a full sentence: with neither status nor message it reads
            // "Failed with error -1, message: nil".
            return "Failed with error " + std::to_string(failure.statusCode.value_or(-1)) +
                   ", message: " + failure.message.value_or("nil");
        }
        std::string operator()(const DeviceUnsupported&) const {
            return "Device check is not supported on this device.";
        }
        std::string operator()(const TokenGenerationFailed&) const { return "Token generation failed."; }
    };
    return std::visit(Describe{}, value);
}

// Returns a copy, so reset() can walk the URLs without holding the lock.
std::set<URL> additionalDeviceCheckCookieURLs() { return box<std::set<URL>, CookieURLsTag>().value(); }

void insertAdditionalDeviceCheckCookieURL(URL url) {
    // Inserting a URL that is already in the set changes nothing.
    box<std::set<URL>, CookieURLsTag>().withLock([&](std::set<URL>& urls) { urls.insert(std::move(url)); });
}

}  // namespace nvk
