// The copy button (each kind on the pasteboard, the confirmation on the
// virtual clock, an image that cannot be converted leaving the pasteboard
// alone, the menu form) and the e-mail button's three forms.

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/CopyButton.h"
#include "nvk/EmailButton.h"
#include "nvk/MainExecutor.h"
#include "nvk/PasteboardValues.h"
#include "nvk/PlatformConveniences.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

#include "StyleguideViewTest.h"

namespace nvk::copy_and_email_button_tests {

using ui::View;

// Drives the copy and e-mail buttons through a headless host and checks what reaches a pasteboard
// or a callback. Each fixture test has its own pasteboard and copy counter: show builds and
// settles a host, press clicks the control that carries a given accessibility label, and wait
// moves the virtual clock and redraws. A successful copy changes the button's label from "Copy
// code" to "Copied", so a test must press by the label on show at that moment. The e-mail test
// stands outside the fixture and switches the shared executor's clock itself.
std::shared_ptr<NSImage> redImage() {
    ui::ImageRenderer renderer(ui::Rectangle().fill(ui::Color::rgb(1, 0, 0)) | ui::frame(4, 3));
    return platformImage(renderer);
}

// Returns a copy of the first match, so its frame stays usable after the host updates.
std::optional<ui::AccessibilityElement> labelled(ui::HeadlessHost& host, const std::string& label) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == label) return e;
    return std::nullopt;
}

class CopyButtonTests : public test_support::StyleguideViewTest {
protected:
    // A unique name keeps the tests off the user's general pasteboard and apart from one another.
    // GoogleTest builds a new fixture for each test, so the counter below starts from 0 too.
    std::shared_ptr<NSPasteboard> pasteboard = NSPasteboard::withUniqueName();
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    CopyButton button(std::vector<CopyableItem> items, bool animated = false) {
        // The callback captures the shared pointer and not the fixture, so the counter lives as
        // long as any button that may still call it.
        auto c = copies;
        return CopyButton{"Copy code", std::move(items), animated, Duration::seconds(2), false, [c] { ++*c; }, pasteboard};
    }
    std::unique_ptr<ui::HeadlessHost> show(CopyButton b) {
        auto host = std::make_unique<ui::HeadlessHost>(View(std::move(b)),
                                                       ui::HeadlessHost::Options{.size = {240, 40}, .scale = 1});
        host->update();
        main.runUntilIdle();
        return host;
    }
    // ASSERT_TRUE returns from this function alone, which is why the function must return void. A
    // caller goes on with its next line after a failure here.
    void press(ui::HeadlessHost& host, const std::string& title) {
        auto e = labelled(host, title);
        ASSERT_TRUE(e) << title;
        host.click(e->frame.center());
        host.update();
    }
    // The order matters: advancing makes delayed work due, runUntilIdle carries it out, and the
    // update then brings the changed state into the elements that labelled reads.
    void wait(ui::HeadlessHost& host, std::int64_t ms) {
        main.advance(Duration::milliseconds(ms));
        main.runUntilIdle();
        host.update();
    }
};

TEST_F(CopyButtonTests, EachKindGoesOnThePasteboardAsItsText) {
    struct Case {
        CopyableItem item;
        std::string expected;
    };
    const std::vector<Case> cases{{CopyableItem::text("plain **text**"), "plain **text**"},
                                  {CopyableItem::markdown("# Title\n*raw*"), "# Title\n*raw*"},
                                  {CopyableItem::url(*URL::parse("https://example.com/a?b=1")), "https://example.com/a?b=1"}};
    for (const auto& c : cases) {
        // Each pass builds a new button and host, so the label is back to "Copy code", while the
        // pasteboard and the counter carry over.
        auto host = show(button({c.item}));
        press(*host, "Copy code");
        EXPECT_EQ(string(*pasteboard), c.expected);
    }
    auto host = show(button({CopyableItem::image(redImage())}));
    press(*host, "Copy code");
    auto back = image(*pasteboard);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixelWidth(), 4);
    // The counter is shared by all buttons of the test: three text-like items and one image make
    // 4.
    EXPECT_EQ(*copies, 4);
}

// The first press at 0 ms starts a two-second confirmation and the second comes at 1000 ms. The
// label is still "Copied" at 1990 ms and is back at 2010 ms; had the second press restarted the
// wait, it would have lasted until 3000 ms.
TEST_F(CopyButtonTests, TheConfirmationLastsItsDurationAndIsNotExtended) {
    auto host = show(button({CopyableItem::text("x")}));
    press(*host, "Copy code");
    EXPECT_TRUE(labelled(*host, "Copied"));
    wait(*host, 1000);
    press(*host, "Copied");  // copies again, the wait goes on
    EXPECT_EQ(*copies, 2);
    wait(*host, 990);
    EXPECT_TRUE(labelled(*host, "Copied"));
    wait(*host, 20);
    EXPECT_TRUE(labelled(*host, "Copy code"));
}

TEST_F(CopyButtonTests, AnImageThatCannotBeConvertedLeavesThePasteboardAlone) {
    setString(*pasteboard, "the user's clipboard");
    // Read after setString, since that write moves the count itself. Comparing counts also catches
    // a button that clears the pasteboard and puts the same string back, which the string check
    // alone would miss.
    const auto before = pasteboard->changeCount();
    auto host = show(button({CopyableItem::image(std::make_shared<NSImage>(ui::Size{8, 8}))}));
    press(*host, "Copy code");
    EXPECT_EQ(string(*pasteboard), "the user's clipboard");
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_EQ(*copies, 0);
    EXPECT_FALSE(labelled(*host, "Copied")) << "no confirmation of a failed copy";
}

// With an empty list the button still appears under its title and takes the click, but neither
// writes nor calls back.
TEST_F(CopyButtonTests, NoItemsCopyNothing) {
    setString(*pasteboard, "kept");
    auto host = show(button({}));
    press(*host, "Copy code");
    EXPECT_EQ(string(*pasteboard), "kept");
    EXPECT_EQ(*copies, 0);
}

TEST_F(CopyButtonTests, TwoItemsMakeAMenuWhoseMainPartCopiesTheFirst) {
    auto link = CopyableItem::url(*URL::parse("https://example.com/"));
    auto host = show(button({link, CopyableItem::image(redImage())}));
    press(*host, "Copy code");
    EXPECT_EQ(string(*pasteboard), "https://example.com/");
    // The menu opens on the trailing arrow.
    auto e = labelled(*host, "Copied");
    ASSERT_TRUE(e);
    // Three points inside the right edge hits the arrow; the centre, which press uses, belongs to
    // the main part that copies at once.
    host->click(ui::Point{e->frame.maxX() - 3, e->frame.midY()});
    ASSERT_TRUE(host->menus().isOpen());
    // In an outline the heading starts with "# " and each entry is indented by two spaces.
    EXPECT_EQ(host->menus().outline(), (std::vector<std::string>{"# Copy as", "  Link", "  Image"}));
    ASSERT_TRUE(host->menus().choose("Image"));
    EXPECT_NE(image(*pasteboard), nullptr);
}

// Equality goes by the item's identity, not its content, so it cannot be used to find two items
// that hold the same text.
TEST(CopyableItemTests, ItemsAreEqualOnlyToThemselves) {
    auto a = CopyableItem::text("same");
    auto b = CopyableItem::text("same");
    EXPECT_EQ(a, a);
    EXPECT_FALSE(a == b) << "built separately from the same string";
}

// MARK: - E-mail button

TEST(EmailButtonTests, OneClientIsAButtonAndOthersAMenu) {
    // The executor is shared by the whole process, so the real clock has to be put back at the end
    // of this test.
    MainExecutor::shared().useVirtualClock();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    struct Call {
        EmailClient client;
        EmailFields fields;
    };
    auto calls = std::make_shared<std::vector<Call>>();
    EmailFields fields;
    fields.subject = "Report";
    auto make = [&](std::vector<EmailClient> clients) {
        return EmailButton{std::move(clients), fields,
                           [calls](EmailClient c, const EmailFields& f) { calls->push_back({c, f}); }};
    };
    {
        ui::HeadlessHost host(View(make({EmailClient::gmail})), {.size = {240, 40}, .scale = 1});
        host.update();
        auto e = labelled(host, "Send email");
        ASSERT_TRUE(e);
        host.click(e->frame.center());
        // A single client needs no choice: one click reaches the callback directly, with that
        // client and the fields unchanged.
        ASSERT_EQ(calls->size(), 1u);
        EXPECT_EQ(calls->front().client, EmailClient::gmail);
        EXPECT_EQ(calls->front().fields, fields);
        EXPECT_FALSE(host.menus().isOpen());
    }
    // The second list is empty. It still gives a menu, holding the heading alone, so there is
    // nothing to choose in that pass.
    for (auto clients : {std::vector<EmailClient>{EmailClient::mail, EmailClient::outlook}, std::vector<EmailClient>{}}) {
        calls->clear();
        ui::HeadlessHost host(View(make(clients)), {.size = {240, 40}, .scale = 1});
        host.update();
        auto e = labelled(host, "Send email");
        ASSERT_TRUE(e);
        host.click(e->frame.center());
        ASSERT_TRUE(host.menus().isOpen());
        std::vector<std::string> expected{"# Open in"};
        for (auto c : clients) expected.push_back("  " + emailClientTitle(c));
        EXPECT_EQ(host.menus().outline(), expected);
        if (!clients.empty()) {
            ASSERT_TRUE(host.menus().choose("Outlook"));
            ASSERT_EQ(calls->size(), 1u);
            EXPECT_EQ(calls->front().client, EmailClient::outlook);
        }
    }
    // Work still queued runs while the virtual clock is in force, before the real one returns.
    MainExecutor::shared().runUntilIdle();
    MainExecutor::shared().useRealClock();
}

}  // namespace nvk::copy_and_email_button_tests
