#pragma once
// The shared types and process-wide settings of the API client that the
// transport stands on. Each setting lives in its own lock; reads copy the
// value out. certificatePinningFailure is written and observed on the main
// executor.

#include "nvk/AnyPublisher.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Error.h"
#include "nvk/Never.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class BaseAPI {
public:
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
        // The user-visible text; the two retry signals have none (and are
        // reported as an assertion failure on the "api" log when asked).
        std::string errorDescription() const;
        bool isRetryNeeded() const;
        bool operator==(const InternalRequestError&) const = default;
    };
    static ErrorPtr makeError(InternalRequestErrorCase value);
    // Whether error is that case of InternalRequestError.
    static bool isInternalRequestError(const Error& error, InternalRequestErrorCase value);

    // The master switch of transfer reporting (false until set).
    static bool isRequestMetricsCollectionEnabled();
    static void setIsRequestMetricsCollectionEnabled(bool enabled);

    // The root certificate of the last pinning rejection, absent until one.
    // Main executor only.
    static std::optional<CertificatePinning::CertificateName> certificatePinningFailure();
    static void setCertificatePinningFailure(std::optional<CertificatePinning::CertificateName> name);
    // The present values, from the current one on; never fails.
    static AnyPublisher<CertificatePinning::CertificateName, Never> certificatePinningFailurePublisher();
};

}  // namespace nvk
