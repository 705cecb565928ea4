/*
 * Gives a platform-dependent content width and builds the address of a site's favicon on a
 * configured lookup service. The favicon path ends with nullopt as soon as a piece is missing: a
 * host in the site, a web URL, or a service host in the main bundle's information dictionary.
 */
#include "nvk/UIConstants.h"

#include <string>

#include "nvk/BuildInfo.h"
#include "nvk/Bundle.h"
#include "nvk/URLComponents.h"
#include "nvk/URLUtilities.h"

namespace nvk {

double UIConstants::maxContentWidth() {
    static const double width = [] {
        switch (BuildInfo::platform) {
            case BuildInfo::Platform::macOS:
            case BuildInfo::Platform::windows: return 992.0;
            case BuildInfo::Platform::iOS:
            case BuildInfo::Platform::watchOS:
            case BuildInfo::Platform::visionOS: return 728.0;
        }
        // Covers a platform value that matches no case above; it gets the same width as the
        // desktop.
        return 992.0;
    }();
    return width;
}

std::optional<URL> faviconURL(const URL& site, std::int64_t size) {
    const auto& host = site.host();
    if (!host || host->empty()) return std::nullopt;
    if (!isWebURL(site)) return std::nullopt;
    auto bundle = Bundle::main();
    const PropertyList* serviceHost = bundle ? bundle->objectForInfoDictionaryKey(kFaviconServiceHostKey) : nullptr;
    const std::string* serviceHostText = serviceHost ? serviceHost->string() : nullptr;
    if (!serviceHostText || serviceHostText->empty()) return std::nullopt;
    auto components = URLComponents::parse("https://" + *serviceHostText + "/s2/favicons");
    // A configured host that is not a bare host name (a path, a query) is refused.
    if (!components || !components->host || *components->host != *serviceHostText) return std::nullopt;
    // A site at example.com with size 32 gives the items domain=example.com and sz=32.
    components->setQueryItems(std::vector<URLQueryItem>{{"domain", *host}, {"sz", std::to_string(size)}});
    return components->url();
}

}  // namespace nvk
