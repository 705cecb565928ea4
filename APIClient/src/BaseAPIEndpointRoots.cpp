#include "nvk/APIEndpointRoots.h"
#include "nvk/BaseAPI.h"
#include "nvk/SettingKey.h"

#include <stdexcept>

namespace nvk {

namespace {

// Roots are built from fixed strings: one that does not parse is a fault of
// the build's configuration.
URL fixedURL(const std::string& text) {
    auto url = URL::parse(text);
    if (!url) throw std::logic_error("Invalid API root " + text);
    return *url;
}

}  // namespace

URL BaseAPI::backendAPIURL() { return mobileAPIRootURL().appendingPathComponent(std::string(backendAPIPathComponent)); }

// The roots are fixed for the process (build settings and the information
// dictionary read once) and asked for on every request: parsed once.
URL BaseAPI::publicAPIURL() {
    static const auto* url = new URL(nvk::publicAPIURL());
    return *url;
}

URL BaseAPI::dashboardAPIURL() { return publicAPIRootURL().appendingPathComponent("dashboard"); }

URL statscFlushURL() {
    return mobileAPIRootURL().appendingPathComponent("ces").appendingPathComponent("statsc").appendingPathComponent(
        "flush");
}

URL publicAPIRootURL() {
    static const auto* url = new URL(fixedURL("https://" NVK_PUBLIC_API_HOST));
    return *url;
}

URL chatWebRootURL() {
    static const auto* url = new URL(fixedURL("https://" NVK_CHAT_WEB_HOST));
    return *url;
}

URL localDevelopmentServerURL() { return fixedURL("http://localhost:5454"); }

URL staticWebPageURL() { return fixedURL("https://" NVK_STATIC_CONTENT_HOST "/index.html"); }

SettingKey<std::optional<std::string>> BaseAPI::punchOutInfoToken() {
    return SettingKey<std::optional<std::string>>::optionalKey("punchOutInfoToken", UserDefaults::standard());
}

}  // namespace nvk
