#include "nvk/CertificatePinningErrorAlert.h"
#include "nvk/NSButton.h"

#include <gtest/gtest.h>

namespace nvk {
namespace certificate_pinning_error_alert_tests {

// Records the alert and ends it without a choice.
class DismissingPresenter final : public NSAlertPresenter {
public:
    NSModalResponse runModal(NSAlert& alert) override {
        title = alert.messageText();
        message = alert.informativeText();
        buttons = alert.buttons().size();
        return NSModalResponseAbort;
    }
    void presentSheet(NSAlert&, const std::shared_ptr<NSWindow>&) override {}

    std::string title, message;
    std::size_t buttons = 0;
};

TEST(CertificatePinningErrorAlertTests, theAlertNamesTheCertificateAndDismissingClearsTheItem) {
    auto presenter = std::make_shared<DismissingPresenter>();
    NSAlert::setPresenter(presenter);
    struct Case {
        CertificatePinning::CertificateName name;
        const char* shown;
    };
    for (const auto& c : {Case{CertificatePinning::CertificateName::known("Example Root"), "Example Root"},
                          Case{CertificatePinning::CertificateName::unknown(), "(Unknown)"}}) {
        std::optional<CertificatePinning::CertificateName> item = c.name;
        presentCertificatePinningErrorAlert([&] { return item; }, [&](auto value) { item = value; });
        EXPECT_EQ(presenter->title, "Network configuration issue");
        EXPECT_EQ(presenter->message, std::string("Looks like \u201c") + c.shown +
                                          "\u201d is the wrong SSL certificate \u2014 this could mean someone is "
                                          "tampering with your device or network. Please try another Wi-Fi network or "
                                          "contact your IT admin for help.");
        EXPECT_EQ(presenter->buttons, 1u);
        EXPECT_FALSE(item);
    }
    // Nothing to show, nothing shown.
    presenter->title.clear();
    presentCertificatePinningErrorAlert([] { return std::nullopt; }, [](auto) { FAIL(); });
    EXPECT_TRUE(presenter->title.empty());
    NSAlert::setPresenter(nullptr);
    EXPECT_EQ(networkRecommendationsArticleURL().scheme(), "https");
}

}  // namespace certificate_pinning_error_alert_tests
}  // namespace nvk
