/*
 * Supplies three host names, each read from the main bundle's information dictionary when its
 * entry there is a bare host, with or without a port, and taken from a compiled-in default
 * otherwise. The entries are judged one by one, so a bad one leaves the others in force.
 */
#include "nvk/WebHosts.h"

#include "nvk/Bundle.h"
#include "nvk/URL.h"

namespace nvk {
namespace {

// Placeholders under the reserved "example" domain; release builds set the
// real hosts in their information dictionary.
constexpr const char* kDefaultMainWebsite = "www.norvik.example";
constexpr const char* kDefaultStaticContent = "static.norvik.example";
constexpr const char* kDefaultChatProductWebsite = "quorrel.example";

bool isHostAndPort(const std::string& value) {
    // These characters could change what the parser takes for the host: "a@b" would make b the
    // host, and "a/b" would add a path.
    if (value.empty() || value.find_first_of("/?#@ \t\r\n\\%") != std::string::npos) return false;
    auto url = URL::parse("https://" + value + "/");
    return url && url->host() && !url->host()->empty() && url->path() == "/";
}

std::string hostFor(const PropertyList::Dictionary* info, const char* key, const char* fallback) {
    if (info) {
        if (auto* value = info->find(key); value && value->string() && isHostAndPort(*value->string())) {
            return *value->string();
        }
    }
    return fallback;
}

}  // namespace

WebHosts WebHosts::defaults() { return {kDefaultMainWebsite, kDefaultStaticContent, kDefaultChatProductWebsite}; }

WebHosts WebHosts::fromInfoDictionary(const PropertyList::Dictionary* info) {
    return {hostFor(info, "NVKMainWebsiteHost", kDefaultMainWebsite),
            hostFor(info, "NVKStaticContentHost", kDefaultStaticContent),
            hostFor(info, "NVKChatProductWebsiteHost", kDefaultChatProductWebsite)};
}

const WebHosts& WebHosts::current() {
    // Built on the first call, once even if threads race to it; later changes to the dictionary
    // are not seen.
    static const WebHosts hosts = [] {
        const auto& info = Bundle::main()->infoDictionary();
        return fromInfoDictionary(info ? &*info : nullptr);
    }();
    return hosts;
}

}  // namespace nvk
