#include "nvk/CertificatePinningErrorAlert.h"

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/NSWorkspace.h"

namespace nvk {

URL networkRecommendationsArticleURL() {
    return *URL::parse(NVK_NETWORK_RECOMMENDATIONS_ARTICLE_URL);
}

std::string certificatePinningErrorAlertTitle() {
    return CustomLocalizedStringKey("Network configuration issue").localizedString();
}

std::string certificatePinningErrorAlertMessage(const CertificatePinning::CertificateName& name) {
    const std::string shown =
        name.isKnown() ? *name.summary() : CustomLocalizedStringKey("(Unknown)").localizedString();
    return CustomLocalizedStringKey::interpolated(
               "Looks like \u201c", shown,
               "\u201d is the wrong SSL certificate \u2014 this could mean someone is tampering with your device or "
               "network. Please try another Wi-Fi network or contact your IT admin for help.")
        .localizedString();
}

std::shared_ptr<NSAlert> makeCertificatePinningErrorAlert(const CertificatePinning::CertificateName& name) {
    auto alert = NSAlert::make();
    alert->setMessageText(certificatePinningErrorAlertTitle());
    alert->setInformativeText(certificatePinningErrorAlertMessage(name));
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->addButtonWithTitle(CustomLocalizedStringKey("Learn more").localizedString());
    return alert;
}

void presentCertificatePinningErrorAlert(
    const std::function<std::optional<CertificatePinning::CertificateName>()>& item,
    const std::function<void(std::optional<CertificatePinning::CertificateName>)>& setItem) {
    const auto name = item();
    if (!name) return;
    const auto response = makeCertificatePinningErrorAlert(*name)->runModal();
    if (response == NSAlertFirstButtonReturn) NSWorkspace::shared().open(networkRecommendationsArticleURL(), {});
    setItem(std::nullopt);
}

}  // namespace nvk
