#pragma once
// The alert that names the root certificate of a failed pinning check and
// links to the help centre's network recommendations. Main executor only.

#include "nvk/CertificatePinning.h"
#include "nvk/NSAlert.h"
#include "nvk/URL.h"
#include "nvk/ui/State.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

// The help-centre article (configuration of the build).
URL networkRecommendationsArticleURL();

std::string certificatePinningErrorAlertTitle();
// The name, or the localized "(Unknown)", between typographic quotes.
std::string certificatePinningErrorAlertMessage(const CertificatePinning::CertificateName& name);

// Title, message and the one action, "Learn more".
std::shared_ptr<NSAlert> makeCertificatePinningErrorAlert(const CertificatePinning::CertificateName& name);

// The alert bound to its item, an optional certificate name: presented as
// a sheet on the window while the item holds a name (the presented flag is
// the item's "is not nil"), ended when the item empties; however it ends,
// the item is cleared, and "Learn more" opens the article first. The owner
// calls update() whenever the item may have changed (a binding to
// BaseAPI::certificatePinningFailure changes with that published value).
// Without a window the alert runs modally. Main executor only.
class CertificatePinningErrorAlertPresentation final
    : public std::enable_shared_from_this<CertificatePinningErrorAlertPresentation> {
public:
    using Item = ui::Binding<std::optional<CertificatePinning::CertificateName>>;

    static std::shared_ptr<CertificatePinningErrorAlertPresentation> make(Item item, std::shared_ptr<NSWindow> window);

    // Presents the alert for the item's name, or ends it when the item is
    // empty.
    void update();
    // The alert being presented; null when none.
    std::shared_ptr<NSAlert> alert() const { return alert_; }

private:
    CertificatePinningErrorAlertPresentation(Item item, std::shared_ptr<NSWindow> window);
    void ended(NSModalResponse response);

    Item item_;
    ui::Binding<bool> isPresented_;
    std::weak_ptr<NSWindow> window_;
    std::shared_ptr<NSAlert> alert_;
};

}  // namespace nvk
