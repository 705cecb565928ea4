#pragma once
// What sign-in is configured with.
//
// The identity host and the client identifiers are values of the build:
// "NVKAuthDomain" (a host name with an optional ":port", which may be
// written with its "https://" scheme) and
// "NVKAuthClientID" ("app_" and 24 letters and digits) in the main
// bundle's information dictionary, else placeholders under the reserved
// "example" domain. The API host of the audience and of the claim
// namespaces is the mobile API host (APICore). Values are read once per
// process; any thread.

#include "nvk/PropertyList.h"
#include "nvk/URL.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

namespace Constants::Auth {

// The configured values of an information dictionary (tests) or of the
// main bundle.
std::string domain(const PropertyList::Dictionary* info);
std::string clientID(const PropertyList::Dictionary* info);

const std::string& clientID();
// Two further identifiers of the same form; nothing uses them.
const std::string& clientIDSecondary();
const std::string& clientIDTertiary();
const std::string& domain();
// The domain when it already begins with "https://", else "https://" + it.
std::string issuer();
std::string issuer(std::string_view domain);
// The domain without its "https://" scheme, if written with one: what the
// identity service's addresses are built on.
std::string identityHost();
std::string identityHost(std::string_view domain);
// https://<identity host>/api/accounts/authorize
URL authorizeURL();
// https://<identity host>/api/first_party_authorize/next
URL firstPartyAuthorizeNextURL();
// https://<identity host>/oauth/token
URL tokenURL();
// "https://<API host>/v1"
std::string audience();
// "openid email profile offline_access model.request model.read
// organization.read organization.write"
const std::string& scope();
const std::set<std::string, std::less<>>& refreshTokenFailureCodes();

inline constexpr std::string_view credentialsStoreKey = "UserAccessTokenKey";
inline constexpr std::string_view keychainServiceSuffix = "auth";
inline constexpr std::string_view sharedDeviceConfigService = "shared_device_config";

// The custom-scheme callback of the web sign-in:
// "com.norvik.chat://<identity host>/ios/com.norvik.chat/callback".
std::string callbackURL();
// The same as a URL value.
URL authCallbackURL();
// True when url without its query equals authCallbackURL(): the redirect
// that ends a web sign-in, whatever it carries.
bool isAuthCallbackURL(const URL& url);

}  // namespace Constants::Auth

namespace AuthLaunchArgumentConstants {

inline constexpr std::string_view idTokenSourceBundleID = "--id-token-source-bundle-id";
inline constexpr std::string_view idTokenSourceBundleIDPrefix = "--id-token-source-bundle-id=";

std::string launchArgument(std::string_view sourceBundleIdentifier);
// The first argument that begins with the prefix, without it (may be empty).
std::optional<std::string> sourceBundleIdentifier(const std::vector<std::string>& arguments);

}  // namespace AuthLaunchArgumentConstants

}  // namespace nvk
