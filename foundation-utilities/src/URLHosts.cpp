/*
 * Decides which hosts count as the application's own, its help centre and its chat site, taking
 * them from the information dictionary and falling back to built-in defaults for entries that are
 * missing or are not plain host names.
 */
#include "nvk/URLHosts.h"

#include "nvk/Bundle.h"
#include "nvk/URL.h"

namespace nvk {
namespace {

// Placeholders under the reserved "example" domain; release builds set the
// real hosts in their information dictionary.
const std::vector<std::string> kDefaultOwnDomains = {"norvik.example", "quorrel.example", "quorrelchat.example",
                                                     "norvikusercontent.example"};
constexpr const char* kDefaultHelpCentre = "help.norvik.example";
constexpr const char* kDefaultChatWeb = "quorrel.example";

bool isHostName(const std::string& value) {
    if (value.empty() || value.find_first_of("/?#@:[] \t\r\n\\%") != std::string::npos) return false;
    // The value must come back from the parser unchanged, so a name the parser rewrites or rejects
    // is refused too.
    auto url = URL::parse("https://" + value + "/");
    return url && url->host() == value;
}

std::string hostFor(const PropertyList::Dictionary* info, const char* key, const char* fallback) {
    if (info) {
        if (auto* value = info->find(key); value && value->string() && isHostName(*value->string())) {
            return *value->string();
        }
    }
    return fallback;
}

}  // namespace

URLHosts URLHosts::defaults() { return {kDefaultOwnDomains, kDefaultHelpCentre, kDefaultChatWeb}; }

URLHosts URLHosts::fromInfoDictionary(const PropertyList::Dictionary* info) {
    URLHosts hosts{{}, hostFor(info, "NVKHelpCentreHost", kDefaultHelpCentre),
                   hostFor(info, "NVKChatProductWebsiteHost", kDefaultChatWeb)};
    if (info) {
        if (auto* list = info->find("NVKOwnDomains"); list && list->array()) {
            for (const auto& entry : *list->array()) {
                if (entry.string() && isHostName(*entry.string())) hosts.ownDomains.push_back(*entry.string());
            }
        }
    }
    // Bad entries are skipped one by one; the defaults return only if none is left, so a single
    // good entry replaces the whole default list.
    if (hosts.ownDomains.empty()) hosts.ownDomains = kDefaultOwnDomains;
    return hosts;
}

const URLHosts& URLHosts::current() {
    // Read once, at first use; later changes to the dictionary are not seen.
    static const URLHosts hosts = [] {
        const auto& info = Bundle::main()->infoDictionary();
        return fromInfoDictionary(info ? &*info : nullptr);
    }();
    return hosts;
}

}  // namespace nvk
