/*
 * Builds the download and get-started URLs from a set of web hosts, and the links that open panes
 * of the macOS settings application. Each web page has an overload that takes the hosts and one
 * without arguments that caches the result for the current hosts. Every URL passes through
 * parseLiteral, which throws std::logic_error if the text does not parse.
 */
#include "nvk/InstallerURLs.h"

#include <stdexcept>

namespace nvk::URLs {
namespace {

// The literals are valid absolute URLs once the host has been checked by
// WebHosts, so a failure here is a programming error.
URL parseLiteral(const std::string& literal) {
    auto url = URL::parse(literal);
    if (!url) throw std::logic_error("invalid built-in URL " + literal);
    return *url;
}

}  // namespace

URL quorrelDownloadPage(const WebHosts& hosts) { return parseLiteral("https://" + hosts.mainWebsite + "/quorrel/download/"); }
URL kavelDMG(const WebHosts& hosts) {
    return parseLiteral("https://" + hosts.staticContent + "/kavel/public/QuorREL_Kavel.dmg");
}
URL kavelInstallerDMG(const WebHosts& hosts) {
    return parseLiteral("https://" + hosts.staticContent + "/kavel/public/Install_QuorREL_Kavel.dmg");
}
URL kavelGetStarted(const WebHosts& hosts) { return parseLiteral("https://" + hosts.chatProductWebsite + "/kavel?get-started"); }

// The static is built on the first call, through the overload that takes hosts, so a later change
// of WebHosts::current() does not alter the returned URL. The initialisation is thread-safe, and
// if it throws, the next call tries again. The other overloads without arguments work the same
// way.
const URL& quorrelDownloadPage() {
    static const URL url = quorrelDownloadPage(WebHosts::current());
    return url;
}
const URL& kavelDMG() {
    static const URL url = kavelDMG(WebHosts::current());
    return url;
}
const URL& kavelInstallerDMG() {
    static const URL url = kavelInstallerDMG(WebHosts::current());
    return url;
}
const URL& kavelGetStarted() {
    static const URL url = kavelGetStarted(WebHosts::current());
    return url;
}

namespace SystemSettings {
namespace {
// The pane is an identifier, optionally followed by a question mark and the section to show inside
// it. These URLs do not depend on the hosts and are parsed anew on each call.
URL settings(const char* pane) { return parseLiteral(std::string("x-apple.systempreferences:") + pane); }
}  // namespace

URL microphonePrivacy() { return settings("com.apple.preference.security?Privacy_Microphone"); }
URL notifications() { return settings("com.apple.preference.notifications"); }
URL photosPrivacy() { return settings("com.apple.preference.security?Privacy_Photos"); }
URL locationServicesPrivacy() { return settings("com.apple.preference.security?Privacy_LocationServices"); }
URL cameraPrivacy() { return settings("com.apple.preference.security?Privacy_Camera"); }
URL localization() { return settings("com.apple.Localization"); }
URL screenCapturePrivacy() { return settings("com.apple.preference.security?Privacy_ScreenCapture"); }
URL accessibilityPrivacy() { return settings("com.apple.preference.security?Privacy_Accessibility"); }
URL softwareUpdate() { return settings("com.apple.preferences.softwareupdate"); }
URL audioCapturePrivacy() { return settings("com.apple.preference.security?Privacy_AudioCapture"); }
}  // namespace SystemSettings

}  // namespace nvk::URLs
