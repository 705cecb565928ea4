#pragma once
// The header set every request to the maker's API carries, rebuilt before
// each attempt in layers: the default layer (who calls, and when the
// request was prepared), the signed-in user's "Authorization" for the
// authenticated clients, the common layer (content type, storefront,
// punch-out token, application session) and, for a workspace client, the
// account layer. No two layers write the same name. The "User-Agent" value
// itself is UserAgent.h's.
//
// Safe from any thread; nothing here keeps state between requests apart
// from the once-per-process values (user agent, bundle identifier, device
// identifier header).

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Date.h"
#include "nvk/URL.h"
#include "nvk/URLRequest.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nvk {

class NSWorkspace;
class Token;
class TokenProviding;

namespace Constants {
inline constexpr std::string_view clientType = "ios";
inline constexpr std::string_view storefrontCountryCodeHeader = "X-Storefront-Country-Code";
inline constexpr std::string_view defaultBrowserHeader = "X-NorvIK-adb";
}  // namespace Constants

using HTTPHeaders = std::map<std::string, std::string>;

// Seconds since 1970 with exactly three fraction digits behind a point and
// no grouping, whatever the user's locale: servers read it as a number.
std::string requestClientStartValue(Date now);

// "User-Agent", "NVK-Client-Type", "NVK-Device-Id" (sign-in's
// deviceIDHeader()), "NVK-Package-Name"
// (when the main bundle has an identifier) and "X-Request-Client-Start"
// (the time of this call).
HTTPHeaders defaultHeaders();
// "User-Agent" alone.
HTTPHeaders userAgentHeaders();

// The default layer, "Authorization" for an authenticated request (the
// one-time token when given, else the provider's), "Content-Type",
// "X-Storefront-Country-Code" and "NVK-POI-Token" when set, "NVK-APP-SID".
// Throws only what obtaining the token throws.
Async<HTTPHeaders> commonHeaders(const URLRequest& request, const BaseAPI::ContentType& contentType,
                                 const BaseAPI::RequestAuthenticationType& authenticationType);

// The provider's token; a failure is logged as a warning ("Unable to sign
// network request due to auth error", "ios.api.request_path") and
// rethrown.
Async<Token> authenticationToken(const URLRequest& request, TokenProviding& auth);

// The default layer plus "Authorization" for code that signs its own
// requests. With onlyIncludeAuthInInternalRequests, a request to another
// host is not signed (a warning is logged); the token is obtained either
// way.
Async<HTTPHeaders> norvIKCommonAuthenticatedHeaders(const URLRequest& request, TokenProviding& auth,
                                                    std::optional<Token> oneTimeToken,
                                                    bool onlyIncludeAuthInInternalRequests);

// The URL's host (percent-encoded) is exactly the chat web host or the
// mobile API host.
bool isInternalURL(const URL& url);

// Whether this application opens http URLs: the workspace's handler of
// "http:" and the running application's bundle URL are both known and
// equal. An unknown side (a process without a bundle, say) is no claim.
bool isDefaultBrowser(const NSWorkspace& workspace, const std::optional<URL>& currentBundleURL);
bool isDefaultBrowser();

// Whether a header of these layers may tell whose request it is: all but
// "Content-Type", "User-Agent", "NVK-Client-Type", "NVK-Package-Name" and
// "X-Request-Client-Start", which say only how, by which program and when
// it was made (names compared without letter case). The response cache
// keeps an answer for the values of these headers, so a header added
// later counts as one until it is named here.
bool mayIdentifyTheCaller(std::string_view headerName);

// The account layer of a workspace client.
struct AccountHeaderFields {
    std::string accountID;
    bool shouldIncludeAccountIDHeader = true;
    std::optional<std::string> residencyRegion;
};
void addAccountHeaders(HTTPHeaders& headers, const AccountHeaderFields& account, bool isDefaultBrowser);

}  // namespace nvk
