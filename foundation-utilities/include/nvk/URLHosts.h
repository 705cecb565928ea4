#pragma once
// The deployment's host names behind the link checks. Each comes from the
// main bundle's information dictionary when set there, else from the
// built-in placeholder:
//
//   "NVKOwnDomains"              array of the own domains: the maker's main
//                                web domain, the chat product's web domain,
//                                its further web domain, the user-content
//                                domain
//   "NVKHelpCentreHost"          the help centre
//   "NVKChatProductWebsiteHost"  the chat product's website
//
// A value is a bare host name; anything else (empty, a path, a port, white
// space) is ignored and the placeholder applies. An own-domain array with
// no valid entry keeps the placeholders.

#include "nvk/PropertyList.h"

#include <string>
#include <vector>

namespace nvk {

struct URLHosts {
    std::vector<std::string> ownDomains;
    std::string helpCentre;
    std::string chatWeb;

    static URLHosts defaults();
    static URLHosts fromInfoDictionary(const PropertyList::Dictionary* info);
    // From the main bundle, read once per process on first use.
    static const URLHosts& current();

    friend bool operator==(const URLHosts&, const URLHosts&) = default;
};

}  // namespace nvk
