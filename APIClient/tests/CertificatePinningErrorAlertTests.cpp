#include "nvk/CertificatePinningErrorAlert.h"
#include "nvk/NSButton.h"
#include "nvk/NSWindow.h"

#include <gtest/gtest.h>

namespace nvk {
namespace certificate_pinning_error_alert_tests {

// The alert is presented while its item holds a name, as a sheet on the
// window, with the title, the message naming the certificate (or the
// localized "(Unknown)") and the one "Learn more" action; dismissing it
// clears the item, and emptying the item ends it.
TEST(CertificatePinningErrorAlertTests, theAlertIsPresentedWhileItsItemHoldsAName) {
    auto presenter = std::make_shared<ScriptedAlertPresenter>();
    NSAlert::setPresenter(presenter);
    auto window = NSWindow::make();
    struct Case {
        CertificatePinning::CertificateName name;
        const char* shown;
        bool dismissedByUser;  // else the item empties from outside
    };
    for (const auto& c : {Case{CertificatePinning::CertificateName::known("Example Root"), "Example Root", true},
                          Case{CertificatePinning::CertificateName::unknown(), "(Unknown)", false}}) {
        SCOPED_TRACE(c.shown);
        std::optional<CertificatePinning::CertificateName> item;
        auto presentation = CertificatePinningErrorAlertPresentation::make(
            {[&] { return item; }, [&](std::optional<CertificatePinning::CertificateName> value) { item = value; }},
            window);
        presentation->update();
        EXPECT_FALSE(presenter->sheet());  // nothing to show

        item = c.name;
        presentation->update();
        presentation->update();  // shown once
        ASSERT_TRUE(presenter->sheet());
        ASSERT_FALSE(presenter->shown().empty());
        const auto& shown = presenter->shown().back();
        EXPECT_TRUE(shown.asSheet);
        EXPECT_EQ(shown.messageText, "Network configuration issue");
        EXPECT_EQ(shown.informativeText, std::string("Looks like \u201c") + c.shown +
                                             "\u201d is the wrong SSL certificate \u2014 this could mean someone is "
                                             "tampering with your device or network. Please try another Wi-Fi network "
                                             "or contact your IT admin for help.");
        EXPECT_EQ(shown.buttonTitles, std::vector<std::string>{"Learn more"});

        if (c.dismissedByUser) {
            presenter->answer(NSModalResponseAbort);
            EXPECT_TRUE(presenter->answerSheet());
        } else {
            item.reset();
            presentation->update();
        }
        EXPECT_FALSE(presenter->sheet());
        EXPECT_FALSE(presentation->alert());
        EXPECT_FALSE(item);
    }
    NSAlert::setPresenter(nullptr);
    EXPECT_EQ(networkRecommendationsArticleURL().scheme(), "https");
}

}  // namespace certificate_pinning_error_alert_tests
}  // namespace nvk
