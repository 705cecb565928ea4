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

URL BaseAPI::publicAPIURL() { return nvk::publicAPIURL(); }

URL BaseAPI::dashboardAPIURL() { return publicAPIRootURL().appendingPathComponent("dashboard"); }

URL statscFlushURL() {
    return mobileAPIRootURL().appendingPathComponent("ces").appendingPathComponent("statsc").appendingPathComponent(
        "flush");
}

URL publicAPIRootURL() { return fixedURL("https://" NVK_PUBLIC_API_HOST); }

URL chatWebRootURL() { return fixedURL("https://" NVK_CHAT_WEB_HOST); }

URL localDevelopmentServerURL() { return fixedURL("http://localhost:5454"); }

URL staticWebPageURL() { return fixedURL("https://" NVK_STATIC_CONTENT_HOST "/index.html"); }

SettingKey<std::optional<std::string>> BaseAPI::punchOutInfoToken() {
    return SettingKey<std::optional<std::string>>::optionalKey("punchOutInfoToken", UserDefaults::standard());
}

}  // namespace nvk
