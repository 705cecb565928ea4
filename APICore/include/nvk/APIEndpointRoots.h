#pragma once
// The API roots on the maker's mobile API host. The host is a value of the
// build: "NVKMobileAPIHost" in the main bundle's information dictionary
// when set there (a host name with an optional ":port"), else the built-in
// placeholder; anything else (empty, a path, user info, white space) is
// ignored. Read once per process on first use; any thread.

#include "nvk/PropertyList.h"
#include "nvk/URL.h"

#include <string>

namespace nvk {

// The mobile API host of an information dictionary (or the placeholder).
std::string mobileAPIHost(const PropertyList::Dictionary* info);
// The main bundle's mobile API host.
const std::string& mobileAPIHost();

// "https://" and the mobile API host.
URL mobileAPIRootURL();
// The root of the public API paths: the mobile API root with the path
// component "public-api" (no trailing slash).
URL publicAPIURL();

}  // namespace nvk
