// The published pinning failure, apart from the other settings: its
// publisher templates are the costliest code of the API client to compile.

#include "nvk/BaseAPI.h"
#include "nvk/Map.h"
#include "nvk/PublishedProperty.h"

namespace nvk {

namespace {

using FailureName = std::optional<CertificatePinning::CertificateName>;

const std::shared_ptr<PublishedMutableProperty<FailureName>>& failureProperty() {
    static const auto* property = new std::shared_ptr<PublishedMutableProperty<FailureName>>(
        std::make_shared<PublishedMutableProperty<FailureName>>(FailureName{}));
    return *property;
}

}  // namespace

FailureName BaseAPI::certificatePinningFailure() { return failureProperty()->value(); }

void BaseAPI::setCertificatePinningFailure(FailureName name) { failureProperty()->setValue(name); }

AnyPublisher<CertificatePinning::CertificateName, Never> BaseAPI::certificatePinningFailurePublisher() {
    return eraseToAnyPublisher(compactMap(failureProperty()->publisher(), [](const FailureName& name) { return name; }));
}

}  // namespace nvk
