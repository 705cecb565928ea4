#pragma once
// The host names behind the maker's fixed web addresses. They are values
// of the build: each comes from the main bundle's information dictionary
// when set there, else from the built-in default.
//
//   "NVKMainWebsiteHost"         the maker's main website
//   "NVKStaticContentHost"       the static-content host (disk images)
//   "NVKChatProductWebsiteHost"  the chat product's website
//
// A value is a host name with an optional ":port" (so a test build can
// point at a loopback server); anything else (empty, a path, user info,
// white space) is ignored and the default applies.

#include "nvk/PropertyList.h"

#include <string>

namespace nvk {

struct WebHosts {
    std::string mainWebsite;
    std::string staticContent;
    std::string chatProductWebsite;

    static WebHosts defaults();
    static WebHosts fromInfoDictionary(const PropertyList::Dictionary* info);
    // From the main bundle, read once per process on first use.
    static const WebHosts& current();

    friend bool operator==(const WebHosts&, const WebHosts&) = default;
};

}  // namespace nvk
