#pragma once
// The shared types and process-wide settings of the API client that the
// transport stands on. Each setting lives in its own lock; reads copy the
// value out. certificatePinningFailure and onLogoutRequired are written and
// read on the main executor.

#include "nvk/AnyPublisher.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Error.h"
#include "nvk/Never.h"
#include "nvk/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

class APIError;
class ApplicationStateObserver;
class NetworkStateObserver;
template <class Value>
class SettingKey;
template <class T>
class Async;

class BaseAPI {
public:
    enum class Method { get, post, put, patch, delete_ };
    // "GET", "POST", "PUT", "PATCH", "DELETE".
    static std::string_view rawValue(Method method);
    // Exactly one of the five raw values (case-sensitive), else none.
    static std::optional<Method> method(std::string_view rawValue);

    // The value of the "Content-Type" header.
    class ContentType {
    public:
        enum class Kind { multipartFormData, json, audio };
        static ContentType multipartFormData(std::optional<std::string> boundary) {
            return ContentType(Kind::multipartFormData, std::move(boundary));
        }
        static ContentType json() { return ContentType(Kind::json, std::nullopt); }
        static ContentType audio() { return ContentType(Kind::audio, std::nullopt); }

        Kind kind() const { return kind_; }
        const std::optional<std::string>& boundary() const { return boundary_; }
        // "multipart/form-data[; boundary=B]", "application/json", "audio/mpeg".
        std::string description() const;
        bool operator==(const ContentType&) const = default;

    private:
        ContentType(Kind kind, std::optional<std::string> boundary) : kind_(kind), boundary_(std::move(boundary)) {}
        Kind kind_;
        std::optional<std::string> boundary_;
    };

    enum class RetryPolicy { none, standard, standardUserInitiated, nonIdempotentConservative };

    enum class InternalRequestErrorCase {
        noURL,
        certificatePinningFailed,
        retryNeededAfterDeviceCheckRefresh,
        retryNeededAfterCredentialRenewal,
    };
    // The error value; thrown as TypedError<InternalRequestError>.
    struct InternalRequestError {
        static constexpr std::string_view errorDomain = "APIClient.BaseAPI.InternalRequestError";
        InternalRequestErrorCase value;
        std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
        // The localized user-visible text; the two retry signals have none
        // (and are reported as an assertion failure on the "api" log when
        // asked).
        std::string errorDescription() const;
        bool isRetryNeeded() const;
        bool operator==(const InternalRequestError&) const = default;
    };
    static ErrorPtr makeError(InternalRequestErrorCase value);
    // Whether error is that case of InternalRequestError.
    static bool isInternalRequestError(const Error& error, InternalRequestErrorCase value);

    // What download progress handlers receive.
    struct DownloadProgress {
        // Bytes received since the previous report.
        std::int64_t bytesWritten = 0;
        std::int64_t totalBytesWritten = 0;
        // Zero or negative when unknown.
        std::int64_t totalBytesExpectedToWrite = 0;
        // totalBytesWritten / totalBytesExpectedToWrite, when that is at least 1.
        std::optional<double> fractionCompleted() const;
        bool operator==(const DownloadProgress&) const = default;
    };

    // Process-wide settings, each false or absent until set.
    static bool isStreamingDebugEnabled();
    static void setIsStreamingDebugEnabled(bool enabled);
    // Sent as "X-Storefront-Country-Code" when present.
    static std::optional<std::string> storefrontCountryCode();
    static void setStorefrontCountryCode(std::optional<std::string> code);
    // The master switch of transfer reporting.
    static bool isRequestMetricsCollectionEnabled();
    static void setIsRequestMetricsCollectionEnabled(bool enabled);
    // Whether a single-sign-on logout-required error forces a logout.
    static bool isSSOLoginRequiredLogoutEnabled();
    static void setIsSSOLoginRequiredLogoutEnabled(bool enabled);
    // Read by failure reports (on the main executor).
    static std::shared_ptr<ApplicationStateObserver> applicationStateObserver();
    static void setApplicationStateObserver(std::shared_ptr<ApplicationStateObserver> observer);
    static std::shared_ptr<NetworkStateObserver> networkStateObserver();
    static void setNetworkStateObserver(std::shared_ptr<NetworkStateObserver> observer);

    // The logout latch: set when a logout is requested, so that one is
    // requested at most once until it is cleared.
    static bool hasRequestedLogout();
    static void setHasRequestedLogout(bool requested);
    static void resetHasRequestedLogout() { setHasRequestedLogout(false); }
    // Main executor only. Assigning it (an empty handler too) clears the
    // latch.
    using LogoutHandler = std::function<Async<void>(const APIError&)>;
    static const LogoutHandler& onLogoutRequired();
    static void setOnLogoutRequired(LogoutHandler handler);

    // The root certificate of the last pinning rejection, absent until one.
    // Main executor only.
    static std::optional<CertificatePinning::CertificateName> certificatePinningFailure();
    static void setCertificatePinningFailure(std::optional<CertificatePinning::CertificateName> name);
    // The present values, from the current one on; never fails.
    static AnyPublisher<CertificatePinning::CertificateName, Never> certificatePinningFailurePublisher();

    // "punchOutInfoToken" in the standard user defaults, cleared at logout;
    // sent as "NVK-POI-Token" when present. Callers include
    // "nvk/SettingKey.h".
    static SettingKey<std::optional<std::string>> punchOutInfoToken();

    // The endpoint roots (BaseAPIEndpointRoots.cpp): the mobile API root
    // with "backend-api", with "public-api", and the public API root with
    // "dashboard"; no trailing slash.
    static URL backendAPIURL();
    static URL publicAPIURL();
    static URL dashboardAPIURL();
};

// Device attestation's failures.
struct DeviceCheckError {
    static constexpr std::string_view errorDomain = "APIClient.DeviceCheckError";
    struct ValidationFailed {
        std::optional<std::int64_t> statusCode;
        std::optional<std::string> message;
        bool operator==(const ValidationFailed&) const = default;
    };
    struct DeviceUnsupported {
        bool operator==(const DeviceUnsupported&) const = default;
    };
    struct TokenGenerationFailed {
        bool operator==(const TokenGenerationFailed&) const = default;
    };
    std::variant<ValidationFailed, DeviceUnsupported, TokenGenerationFailed> value;

    // validationFailed 2, deviceUnsupported 0, tokenGenerationFailed 1.
    std::int64_t errorCode() const;
    std::string errorDescription() const;
    bool operator==(const DeviceCheckError&) const = default;
};

// The further attestation-cookie URLs; empty unless the host application
// adds some. Any thread.
std::set<URL> additionalDeviceCheckCookieURLs();
void insertAdditionalDeviceCheckCookieURL(URL url);

// The path component of the backend API root.
inline constexpr std::string_view backendAPIPathComponent = "backend-api";
// The mobile API root with "ces", "statsc", "flush".
URL statscFlushURL();
// "https://" and the public API host.
URL publicAPIRootURL();
// "https://" and the chat web host.
URL chatWebRootURL();
// "http://localhost:5454".
URL localDevelopmentServerURL();
// "https://" and the static-content host, "/index.html".
URL staticWebPageURL();

}  // namespace nvk
