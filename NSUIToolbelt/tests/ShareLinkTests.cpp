/*
 * Drives a share button in a headless host and checks its menu, what copying the link leaves on
 * the pasteboard and when the menu may open again. Before each test, desktop files are written
 * that make one application the handler for web and mail addresses, which gives the menu known
 * entries. A click opens the menu and a choice or dismissal ends it; the main executor and the
 * host then have to run before the next click counts as a new one.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSPasteboard.h"
#include "nvk/PlatformAgnosticShareLink.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace nvk;

namespace share_link_tests {

// The desktop's handlers come from a private XDG tree: one application
// claims web and mail addresses.
void installHandlers() {
    // The process id keeps test processes that run side by side apart, and being static the path
    // stays the same for each call.
    static const auto root = std::filesystem::temp_directory_path() / ("nvk-share-" + std::to_string(::getpid()));
    // A static initialiser registers the removal once, however often handlers are installed. It
    // has to come after root: exit handlers run in reverse order, so the folder is removed before
    // root itself is destroyed.
    static const bool removedAtExit = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }) == 0;
    }();
    (void)removedAtExit;
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    std::ofstream(root / "data/applications/nvk-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=true %u\n"
           "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\n"
                                                   "x-scheme-handler/https=nvk-test-browser.desktop\n"
                                                   "x-scheme-handler/mailto=nvk-test-browser.desktop\n";
    // GLib remembers these directories once it has looked them up, so they must be set before the
    // first handler query in the process.
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
}

struct ShareLinkFixture : ::testing::Test {
    void SetUp() override {
        installHandlers();
        // Local copies let the label closure share ownership of the list and the icon without
        // capturing the fixture.
        auto calls = labelCalls;
        auto icon = copyIcon;
        PlatformAgnosticShareLink link(*URL::parse("https://example.com/a?b=1"), "Example", copyIcon,
                                       [calls, icon](const std::shared_ptr<NSImage>& given) {
                                           // Compares pointers, so true means the label received
                                           // the very icon that was passed in.
                                           calls->push_back(given == icon);
                                           return ui::Text("Share");
                                       });
        host.emplace(ui::View(link) | ui::padding(20), ui::HeadlessHost::Options{.size = {200, 100}});
    }
    // Updates on both sides of the executor run, so that work queued by the click is carried out
    // and its changes are then taken up by the view.
    void click() {
        host->click(center);
        host->update();
        MainExecutor::shared().runUntilIdle();
        host->update();
    }
    void settle() {
        MainExecutor::shared().runUntilIdle();
        host->update();
    }

    std::shared_ptr<NSImage> copyIcon = std::make_shared<NSImage>(Size{16, 16});
    std::shared_ptr<std::vector<bool>> labelCalls = std::make_shared<std::vector<bool>>();
    std::optional<ui::HeadlessHost> host;
    // The middle of the 200 by 100 host; the tests rely on the button covering it.
    Point center{100, 50};
};

TEST_F(ShareLinkFixture, MenuListsDesktopServicesThenCopyLink) {
    EXPECT_EQ(*labelCalls, std::vector<bool>{true});  // once, with the copy icon
    click();
    ASSERT_TRUE(host->menus().isOpen());
    EXPECT_EQ(host->menus().outline(),
              (std::vector<std::string>{"Open with Test Browser", "Email Link", "Copy link"}));
    // The menu opens at the button.
    EXPECT_TRUE(host->menus().current()->anchor.contains(center));
    // Still one entry, so opening the menu did not build the label again.
    EXPECT_EQ(*labelCalls, std::vector<bool>{true});
}

TEST_F(ShareLinkFixture, CopyLinkPutsTheAddressOnThePasteboardAndResets) {
    click();
    ASSERT_TRUE(host->menus().choose("Copy link"));
    settle();
    const auto& pasteboard = NSPasteboard::generalPasteboard();
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "https://example.com/a?b=1");
    EXPECT_EQ(pasteboard->pasteboardItems().size(), 1u);
    // Reset: the next click shows the picker again.
    click();
    EXPECT_TRUE(host->menus().isOpen());
    EXPECT_EQ(host->menus().presentationCount(), 2);
}

TEST_F(ShareLinkFixture, ClosingWithoutChoiceResetsAndOpenPickerIsNotShownTwice) {
    click();
    click();  // while the picker shows
    // The second click is ignored while the menu is open, so the count stays at 1 until the
    // dismissal below.
    EXPECT_EQ(host->menus().presentationCount(), 1);
    host->menus().dismiss();
    settle();
    click();
    EXPECT_EQ(host->menus().presentationCount(), 2);
    EXPECT_TRUE(host->menus().isOpen());
}

TEST(SharingServiceTests, DesktopServicesOnlyForWebAndMailAddresses) {
    installHandlers();
    // The value has to be a URL object with a web scheme: a file URL gives nothing, and neither
    // does a web address held as a plain string. The https URL gives two services, matching the
    // browser and mail entries of the menu.
    EXPECT_TRUE(NSSharingService::desktopServicesForItems({std::any(*URL::parse("file:///etc/passwd"))}).empty());
    EXPECT_TRUE(NSSharingService::desktopServicesForItems({std::any(std::string("https://example.com"))}).empty());
    EXPECT_EQ(NSSharingService::desktopServicesForItems({std::any(*URL::parse("https://example.com"))}).size(), 2u);
}

}  // namespace share_link_tests
