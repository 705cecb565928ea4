#include "nvk/APIEndpointRoots.h"

#include "nvk/Bundle.h"

#include <stdexcept>

namespace nvk {

namespace {

// A placeholder under the reserved "example" domain; release builds set the
// real host in their information dictionary.
constexpr const char* kDefaultMobileAPIHost = "mobile.norvik.example";

bool isHostAndPort(const std::string& value) {
    if (value.empty() || value.find_first_of("/?#@ \t\r\n\\%") != std::string::npos) return false;
    auto url = URL::parse("https://" + value + "/");
    return url && url->host() && !url->host()->empty() && url->path() == "/";
}

URL parsedRoot(const std::string& text) {
    auto url = URL::parse(text);
    // The host was checked when it was read; a failure here is a fault of
    // the placeholder.
    if (!url) throw std::logic_error("Invalid API root " + text);
    return *url;
}

}  // namespace

std::string mobileAPIHost(const PropertyList::Dictionary* info) {
    if (info) {
        if (auto* value = info->find("NVKMobileAPIHost"); value && value->string() && isHostAndPort(*value->string())) {
            return *value->string();
        }
    }
    return kDefaultMobileAPIHost;
}

const std::string& mobileAPIHost() {
    static const std::string* host = [] {
        const auto& info = Bundle::main()->infoDictionary();
        return new std::string(mobileAPIHost(info ? &*info : nullptr));
    }();
    return *host;
}

// The host is read once, so the roots are parsed once.
URL mobileAPIRootURL() {
    static const auto* root = new URL(parsedRoot("https://" + mobileAPIHost()));
    return *root;
}

URL publicAPIURL() {
    static const auto* url = new URL(mobileAPIRootURL().appendingPathComponent("public-api"));
    return *url;
}

}  // namespace nvk
