/*
 * Pins down the download and web addresses, the System Settings links and the window identifiers
 * that other code relies on as exact strings. Web addresses are built from a set of hosts, which
 * are either defaults or values read from an information dictionary, with a fallback for each host
 * that is missing or malformed. The settings links take no hosts. The window tests set an
 * identifier on one window and ask each predicate about it.
 */
#include "nvk/AppWindowIdentifiers.h"
#include "nvk/InstallerURLs.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

#include <gtest/gtest.h>

using nvk::PropertyList;
using nvk::WebHosts;
namespace URLs = nvk::URLs;

TEST(InstallerURLsTests, StoredAddressesWithDefaultHosts) {
    auto hosts = WebHosts::defaults();
    EXPECT_EQ(URLs::kavelDMG(hosts).absoluteString(), "https://static.norvik.example/kavel/public/QuorREL_Kavel.dmg");
    EXPECT_EQ(URLs::kavelInstallerDMG(hosts).path(), "/kavel/public/Install_QuorREL_Kavel.dmg");

    auto download = URLs::quorrelDownloadPage(hosts);
    EXPECT_EQ(download.host(), "www.norvik.example");
    // The trailing slash belongs to the address and must survive parsing.
    EXPECT_EQ(download.percentEncodedPath(), "/quorrel/download/");
    EXPECT_FALSE(download.query());

    auto started = URLs::kavelGetStarted(hosts);
    EXPECT_EQ(started.scheme(), "https");
    EXPECT_EQ(started.host(), "quorrel.example");
    EXPECT_EQ(started.percentEncodedPath(), "/kavel");
    // The part after the question mark is a bare word, not a name and value pair, and it has to
    // land in the query, not in the fragment.
    EXPECT_EQ(started.query(), "get-started");
    EXPECT_FALSE(started.fragment());
}

TEST(InstallerURLsTests, StoredAddressesAreMadeOnce) {
    // The test binary has no information dictionary, so the defaults apply.
    EXPECT_EQ(&URLs::kavelDMG(), &URLs::kavelDMG());
    EXPECT_EQ(URLs::kavelDMG(), URLs::kavelDMG(WebHosts::defaults()));
    EXPECT_EQ(URLs::kavelGetStarted(), URLs::kavelGetStarted(WebHosts::defaults()));
}

TEST(InstallerURLsTests, HostsFromInformationDictionary) {
    PropertyList::Dictionary info{
        {"NVKStaticContentHost", "127.0.0.1:8443"},
        {"NVKMainWebsiteHost", "evil.example/path?x"},  // not a host: ignored
        {"NVKChatProductWebsiteHost", 42},              // not a string: ignored
    };
    // Each host is judged by itself: the valid one is taken over although its two neighbours are
    // rejected and fall back to their defaults.
    auto hosts = WebHosts::fromInfoDictionary(&info);
    EXPECT_EQ(hosts.staticContent, "127.0.0.1:8443");
    EXPECT_EQ(hosts.mainWebsite, WebHosts::defaults().mainWebsite);
    EXPECT_EQ(hosts.chatProductWebsite, WebHosts::defaults().chatProductWebsite);
    auto dmg = URLs::kavelDMG(hosts);
    EXPECT_EQ(dmg.absoluteString(), "https://127.0.0.1:8443/kavel/public/QuorREL_Kavel.dmg");
    // A host entry may carry a port, which ends up as the port of the finished address.
    EXPECT_EQ(dmg.port(), 8443);
    // Each of these would change the meaning of an address if pasted after the scheme: user@host
    // would add a user name, a/b would start the path early and host#x would cut the rest off as a
    // fragment. The default host takes their place.
    for (const char* bad : {"", "user@host", "host name", "a/b", "host#x", "%41"}) {
        PropertyList::Dictionary one{{"NVKStaticContentHost", bad}};
        EXPECT_EQ(WebHosts::fromInfoDictionary(&one).staticContent, WebHosts::defaults().staticContent) << bad;
    }
    // A null dictionary is valid input and gives the full set of defaults.
    EXPECT_EQ(WebHosts::fromInfoDictionary(nullptr), WebHosts::defaults());
}

TEST(InstallerURLsTests, SystemSettingsDeepLinks) {
    namespace S = URLs::SystemSettings;
    // The expected text is spelled out in full instead of being assembled from parts, so a slip in
    // a shared prefix cannot hide. Privacy links name a section after the question mark, the
    // others open a whole pane. Software update is the one that spells its pane with preferences
    // in the plural.
    struct Case {
        nvk::URL url;
        const char* literal;
    } cases[] = {
        {S::microphonePrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
        {S::notifications(), "x-apple.systempreferences:com.apple.preference.notifications"},
        {S::photosPrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Photos"},
        {S::locationServicesPrivacy(),
         "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"},
        {S::cameraPrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"},
        {S::localization(), "x-apple.systempreferences:com.apple.Localization"},
        {S::screenCapturePrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
        {S::accessibilityPrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
        {S::softwareUpdate(), "x-apple.systempreferences:com.apple.preferences.softwareupdate"},
        {S::audioCapturePrivacy(), "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.url.absoluteString(), c.literal);
    EXPECT_EQ(S::cameraPrivacy(), S::cameraPrivacy());
}

TEST(AppWindowIdentifiersTests, PredicatesCompareExactly) {
    nvk::NotificationCenter center;
    auto app = nvk::NSApplication::make(center);
    auto window = nvk::NSWindow::make(app);
    // A new window has no matching identifier, so all three predicates must say no.
    EXPECT_FALSE(nvk::isMainAppWindow(*window));
    EXPECT_FALSE(nvk::isLauncherPanel(*window));
    EXPECT_FALSE(nvk::isSettingsAppWindow(*window));

    window->setIdentifier(nvk::NSUserInterfaceItemIdentifier{"QuorRELMainAppWindow"});
    EXPECT_TRUE(nvk::isMainAppWindow(*window));
    EXPECT_FALSE(nvk::isLauncherPanel(*window));
    EXPECT_FALSE(nvk::isSettingsAppWindow(*window));

    // The same letters in lower case must not match: the comparison respects case.
    window->setIdentifier(nvk::NSUserInterfaceItemIdentifier{"quorrelmainappwindow"});
    EXPECT_FALSE(nvk::isMainAppWindow(*window));
    // Setting the published constant and then asking the predicate proves that the two agree on
    // one string.
    window->setIdentifier(nvk::AppWindowIdentifiers::settingsAppWindow());
    EXPECT_TRUE(nvk::isSettingsAppWindow(*window));
    window->setIdentifier(nvk::AppWindowIdentifiers::launcherPanel());
    EXPECT_TRUE(nvk::isLauncherPanel(*window));
    // These two are checked by raw value alone, since no predicate is exercised for them here.
    EXPECT_EQ(nvk::AppWindowIdentifiers::acknowledgementsAppWindow().rawValue, "QuorRELAcknowledgementsAppWindow");
    EXPECT_EQ(nvk::AppWindowIdentifiers::sharedConversationAppWindow().rawValue, "QuorRELSharedConversationAppWindow");
}
