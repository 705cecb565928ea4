/*
 * Builds the warning for a refused certificate and shows it as a window sheet for as long as an
 * optional item holds a certificate name. update() compares the item with the sheet and starts or
 * aborts it; ended() runs when the sheet closes and clears the item. A non-null alert_ means that
 * a sheet is up, and both methods rely on that.
 */
#include "nvk/CertificatePinningErrorAlert.h"

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/NSWorkspace.h"

namespace nvk {

// The result of parse is dereferenced unchecked, so the build constant must be a valid URL.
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

// "Learn more" has to stay the first button, because ended() recognises it by
// NSAlertFirstButtonReturn.
std::shared_ptr<NSAlert> makeCertificatePinningErrorAlert(const CertificatePinning::CertificateName& name) {
    auto alert = NSAlert::make();
    alert->setMessageText(certificatePinningErrorAlertTitle());
    alert->setInformativeText(certificatePinningErrorAlertMessage(name));
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->addButtonWithTitle(CustomLocalizedStringKey("Learn more").localizedString());
    return alert;
}

// Instances must be owned by a shared_ptr: update() hands weak_from_this() to the sheet, and
// without an owner the response would never reach ended().
std::shared_ptr<CertificatePinningErrorAlertPresentation> CertificatePinningErrorAlertPresentation::make(
    Item item, std::shared_ptr<NSWindow> window) {
    return std::shared_ptr<CertificatePinningErrorAlertPresentation>(
        new CertificatePinningErrorAlertPresentation(std::move(item), std::move(window)));
}

// GCC 12 takes the move of an empty optional name for a read of its
// unset payload.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
CertificatePinningErrorAlertPresentation::CertificatePinningErrorAlertPresentation(Item item,
                                                                                   std::shared_ptr<NSWindow> window)
    : item_(item),
      isPresented_([item] { return item.get().has_value(); },
                   [item](bool presented) {
                       // Only false has an effect. True is ignored, as a bare flag carries no
                       // certificate name to put into the item.
                       if (!presented) item.set(std::nullopt);
                   }),
      window_(window) {}
#pragma GCC diagnostic pop

// May be called after any change of the item, and repeated calls do no harm.
void CertificatePinningErrorAlertPresentation::update() {
    if (!isPresented_.get()) {
        // The item went away: so does its alert.
        if (alert_) alert_->respond(NSModalResponseAbort);
        return;
    }
    // A sheet already on screen stays as it is, even if the item now holds another name.
    if (alert_) return;
    alert_ = makeCertificatePinningErrorAlert(*item_.get());
    // The local copy keeps the alert alive if the response arrives during the call below and
    // ended() resets alert_.
    auto alert = alert_;
    // The handler holds a weak reference, so the alert, which this object owns, does not in turn
    // keep this object alive.
    alert->beginSheetModalForWindow(window_.lock(), [weak = weak_from_this()](NSModalResponse response) {
        if (auto self = weak.lock()) self->ended(response);
    });
}

void CertificatePinningErrorAlertPresentation::ended(NSModalResponse response) {
    // Cleared before the item is, so that if clearing the item leads back into update(), no alert
    // is found there to abort a second time.
    alert_.reset();
    if (response == NSAlertFirstButtonReturn) NSWorkspace::shared().open(networkRecommendationsArticleURL(), {});
    isPresented_.set(false);
}

}  // namespace nvk
