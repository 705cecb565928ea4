/*
 * Builds the HTTP headers for API requests and decides which requests may carry credentials.
 * defaultHeaders gives the base set, and commonHeaders and norvIKCommonAuthenticatedHeaders add to
 * it, taking a one-time token if given and otherwise asking the token provider. Values fixed for
 * the process, such as the bundle identifier and the internal hosts, are worked out once and kept
 * in statics that are never destroyed. Small helpers answer related questions about hosts, the
 * default browser and header names.
 */
#include "nvk/RequestHeaders.h"

#include "nvk/APIEndpointRoots.h"
#include "nvk/APILog.h"
#include "nvk/Auth0Auth.h"
#include "nvk/AppSessionID.h"
#include "nvk/Bundle.h"
#include "nvk/NSRunningApplication.h"
#include "nvk/NSWorkspace.h"
#include "nvk/PathReplacingIdentifiers.h"
#include "nvk/SettingKey.h"
#include "nvk/TokenProviding.h"
#include "nvk/URLUtilities.h"
#include "nvk/UserAgent.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <system_error>

namespace nvk {

namespace {

const std::optional<std::string>& mainBundleIdentifier() {
    static const auto* identifier = new std::optional<std::string>([]() -> std::optional<std::string> {
        const auto bundle = Bundle::main();
        return bundle ? bundle->bundleIdentifier() : std::nullopt;
    }());
    return *identifier;
}

// Assigning through the index replaces a header of the same name that is already present.
void addAuthorization(HTTPHeaders& headers, const Token& token) {
    auto [name, value] = token.authorizationHeader();
    headers[std::move(name)] = std::move(value);
}

// A one-time token wins and leaves the provider untouched, so the warning in authenticationToken
// can only come from the provider path.
Async<Token> tokenFor(const URLRequest& request, TokenProviding& auth, const std::optional<Token>& oneTimeToken) {
    if (oneTimeToken) co_return *oneTimeToken;
    co_return co_await authenticationToken(request, auth);
}

}  // namespace

// Writes seconds since the epoch with exactly three decimals, so 1700000000.5 becomes
// "1700000000.500". A value too long for the buffer yields "0.000".
std::string requestClientStartValue(Date now) {
    // std::to_chars ignores the locale: always a point, never grouping.
    char buffer[64];
    const auto seconds = now.time_since_epoch().count();
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
    if (error != std::errc()) return "0.000";
    return std::string(buffer, end);
}

HTTPHeaders defaultHeaders() {
    HTTPHeaders headers;
    headers.emplace("User-Agent", userAgent());
    headers.emplace("NVK-Client-Type", Constants::clientType);
    headers.insert(deviceIDHeader());
    if (const auto& identifier = mainBundleIdentifier()) headers.emplace("NVK-Package-Name", *identifier);
    headers.emplace("X-Request-Client-Start", requestClientStartValue(std::chrono::system_clock::now()));
    return headers;
}

HTTPHeaders userAgentHeaders() { return {{"User-Agent", userAgent()}}; }

Async<HTTPHeaders> commonHeaders(const URLRequest& request, const BaseAPI::ContentType& contentType,
                                 const BaseAPI::RequestAuthenticationType& authenticationType) {
    // The client start time is stamped here, before any wait for a token, so it includes the time
    // spent on authentication. Later index assignments override defaults of the same name.
    HTTPHeaders headers = defaultHeaders();
    if (const auto* authenticated = std::get_if<BaseAPI::RequestAuthenticationType::Authenticated>(&authenticationType.value)) {
        const Token token = co_await tokenFor(request, *authenticated->auth, authenticated->oneTimeToken);
        addAuthorization(headers, token);
    }
    headers["Content-Type"] = contentType.description();
    if (auto code = BaseAPI::storefrontCountryCode()) headers[std::string(Constants::storefrontCountryCodeHeader)] = *code;
    // The key (and the standard store it names) is made once; its value is
    // read on every build.
    static const auto* punchOutInfoToken = new SettingKey(BaseAPI::punchOutInfoToken());
    if (auto token = punchOutInfoToken->value()) headers["NVK-POI-Token"] = *token;
    headers["NVK-APP-SID"] = appSessionID()();
    co_return headers;
}

// Failures are logged with a templated path, keeping identifiers out of the log, and then the
// original exception is rethrown so that callers can still tell its type.
Async<Token> authenticationToken(const URLRequest& request, TokenProviding& auth) {
    std::exception_ptr failure;
    try {
        co_return co_await auth.token();
    } catch (...) {
        failure = std::current_exception();
    }
    apiLog().warn("Unable to sign network request due to auth error",
                  {.error = toError(failure), .attributes = LogAttributes{{"ios.api.request_path", pathReplacingIdentifiers(request.url)}}},
                  LogCallSite("APIClient/Constants+Headers", __LINE__, "authenticationToken(for:auth:)"));
    std::rethrow_exception(failure);
}

Async<HTTPHeaders> norvIKCommonAuthenticatedHeaders(const URLRequest& request, TokenProviding& auth,
                                                    std::optional<Token> oneTimeToken,
                                                    bool onlyIncludeAuthInInternalRequests) {
    HTTPHeaders headers = defaultHeaders();
    const bool signs = !onlyIncludeAuthInInternalRequests || isInternalURL(request.url);
    if (!signs) {
        // The query is removed before logging because it may hold private values.
        const auto url = withoutQueryItems(request.url);
        apiLog().warn("Attempted to sign a request to a non-internal URL: " + (url ? url->absoluteString() : std::string("(unknown)")),
                      {}, LogCallSite("APIClient/Constants+Headers", __LINE__,
                                      "norvIKCommonAuthenticatedHeaders(for:auth:oneTimeToken:onlyIncludeAuthInInternalRequests:)"));
    }
    // The token is obtained whether or not it will be attached, so a provider failure ends this
    // call in both cases.
    const Token token = co_await tokenFor(request, auth, oneTimeToken);
    if (signs) addAuthorization(headers, token);
    co_return headers;
}

bool isInternalURL(const URL& url) {
    // Both hosts are fixed for the process; every signed request asks.
    static const auto* chatWebHost = new std::optional<std::string>(chatWebRootURL().host());
    static const auto* mobileAPIHost = new std::optional<std::string>(mobileAPIRootURL().host());
    const auto& host = url.host();
    // Must precede the comparisons: an empty host would equal an empty root host, and a URL
    // without a host would pass as internal.
    if (!host) return false;
    return host == *chatWebHost || host == *mobileAPIHost;
}

// Asks the workspace which application opens http URLs and compares its location with the current
// bundle's. If either is unknown, the answer is false.
bool isDefaultBrowser(const NSWorkspace& workspace, const std::optional<URL>& currentBundleURL) {
    static const URL http = *URL::parse("http://");
    const auto handler = workspace.urlForApplicationToOpen(http);
    return handler && currentBundleURL && *handler == *currentBundleURL;
}

bool isDefaultBrowser() {
    const auto current = NSRunningApplication::current();
    return isDefaultBrowser(NSWorkspace::shared(), current ? current->bundleURL() : std::nullopt);
}

// Works from a list of purely descriptive names, so a header not listed here counts as possibly
// identifying. Case is ignored, as HTTP header names require: "content-type" gives false and
// "Authorization" gives true. A new descriptive header has to be added to the list to be exempt.
bool mayIdentifyTheCaller(std::string_view headerName) {
    static constexpr std::string_view kDescriptive[] = {"Content-Type", "User-Agent", "NVK-Client-Type",
                                                        "NVK-Package-Name", "X-Request-Client-Start"};
    const auto sameName = [headerName](std::string_view name) {
        return std::equal(name.begin(), name.end(), headerName.begin(), headerName.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    return std::none_of(std::begin(kDescriptive), std::end(kDescriptive), sameName);
}

// Each header is added only when its condition holds; otherwise any existing value in the map is
// left alone.
void addAccountHeaders(HTTPHeaders& headers, const AccountHeaderFields& account, bool defaultBrowser) {
    if (account.shouldIncludeAccountIDHeader) headers["QuorREL-Account-ID"] = account.accountID;
    if (account.residencyRegion) headers["QuorREL-Residency-Region"] = *account.residencyRegion;
    if (defaultBrowser) headers[std::string(Constants::defaultBrowserHeader)] = "1";
}

}  // namespace nvk
