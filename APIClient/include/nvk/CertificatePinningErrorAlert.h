#pragma once
// The alert that names the root certificate of a failed pinning check and
// links to the help centre's network recommendations. Main executor only.

#include "nvk/CertificatePinning.h"
#include "nvk/NSAlert.h"
#include "nvk/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

// The help-centre article (configuration of the build).
URL networkRecommendationsArticleURL();

std::string certificatePinningErrorAlertTitle();
// The name, or the localized "(Unknown)", between typographic quotes.
std::string certificatePinningErrorAlertMessage(const CertificatePinning::CertificateName& name);

// Title, message and the one "Learn more" button.
std::shared_ptr<NSAlert> makeCertificatePinningErrorAlert(const CertificatePinning::CertificateName& name);

// While item() holds a name, shows the alert for it; "Learn more" opens the
// article. Dismissing clears the item (setItem(nullopt)), as a binding to
// BaseAPI::certificatePinningFailure would.
void presentCertificatePinningErrorAlert(
    const std::function<std::optional<CertificatePinning::CertificateName>()>& item,
    const std::function<void(std::optional<CertificatePinning::CertificateName>)>& setItem);

}  // namespace nvk
