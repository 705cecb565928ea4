#include "nvk/BaseAPI.h"

#include "nvk/APILog.h"
#include "nvk/Map.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PublishedProperty.h"

namespace nvk {

namespace {

using FailureName = std::optional<CertificatePinning::CertificateName>;

const OSAllocatedUnfairLock<bool>& metricsCollectionEnabled() {
    static const auto* box = new OSAllocatedUnfairLock<bool>(false);
    return *box;
}

const std::shared_ptr<PublishedMutableProperty<FailureName>>& failureProperty() {
    static const auto* property = new std::shared_ptr<PublishedMutableProperty<FailureName>>(
        std::make_shared<PublishedMutableProperty<FailureName>>(FailureName{}));
    return *property;
}

}  // namespace

std::string BaseAPI::InternalRequestError::errorDescription() const {
    switch (value) {
    case InternalRequestErrorCase::noURL:
        return "An unknown error occurred (Error code 1)";
    case InternalRequestErrorCase::certificatePinningFailed:
        return "The server certificate could not be verified";
    case InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh:
    case InternalRequestErrorCase::retryNeededAfterCredentialRenewal:
        break;
    }
    apiLog().assertionFailure("This error should never be shown to a user");
    return {};
}

bool BaseAPI::InternalRequestError::isRetryNeeded() const {
    return value == InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh ||
           value == InternalRequestErrorCase::retryNeededAfterCredentialRenewal;
}

ErrorPtr BaseAPI::makeError(InternalRequestErrorCase value) {
    return std::make_shared<TypedError<InternalRequestError>>(InternalRequestError{value});
}

bool BaseAPI::isInternalRequestError(const Error& error, InternalRequestErrorCase value) {
    const auto* typed = dynamic_cast<const TypedError<InternalRequestError>*>(&error);
    return typed && typed->payload().value == value;
}

bool BaseAPI::isRequestMetricsCollectionEnabled() { return metricsCollectionEnabled().value(); }

void BaseAPI::setIsRequestMetricsCollectionEnabled(bool enabled) {
    metricsCollectionEnabled().withLock([&](bool& stored) { stored = enabled; });
}

FailureName BaseAPI::certificatePinningFailure() { return failureProperty()->value(); }

void BaseAPI::setCertificatePinningFailure(FailureName name) { failureProperty()->setValue(name); }

AnyPublisher<CertificatePinning::CertificateName, Never> BaseAPI::certificatePinningFailurePublisher() {
    return eraseToAnyPublisher(compactMap(failureProperty()->publisher(), [](const FailureName& name) { return name; }));
}

}  // namespace nvk
