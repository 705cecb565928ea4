/*
 * Derives the sign-in settings from the main bundle's information dictionary: client IDs, host,
 * issuer, endpoint addresses and callback. Values that are missing or malformed are replaced by
 * built-in defaults. The domain may be given with or without the https scheme, so identityHost
 * strips it and issuer adds it where needed, and the endpoint addresses build on identityHost. The
 * configured domain and client IDs are read once, on first use, and kept for the life of the
 * process. A separate pair of helpers writes and reads the launch argument that carries a source
 * bundle identifier.
 */
#include "nvk/AuthConstants.h"

#include "nvk/APIEndpointRoots.h"
#include "nvk/Bundle.h"
#include "nvk/URLComponents.h"

#include <stdexcept>

namespace nvk {

namespace {

// Placeholders; release builds set the real values in their information
// dictionary.
constexpr const char* kDefaultAuthDomain = "login.norvik.example";
constexpr const char* kDefaultClientID = "app_000000000000000000000000";

bool isAuthHost(const std::string& value) {
    // These characters would end the host or start a path, query, fragment or user part, so they
    // are refused before parsing: "a.b/c" fails on the slash.
    if (value.empty() || value.find_first_of("/?#@ \t\r\n\\%") != std::string::npos) return false;
    auto url = URL::parse("https://" + value + "/");
    return url && url->host() && !url->host()->empty() && url->path() == "/";
}

bool isClientID(const std::string& value) {
    // The length is 4 for "app_" plus 24 ASCII letters or digits, 28 in all.
    if (value.size() != 28 || value.rfind("app_", 0) != 0) return false;
    for (std::size_t i = 4; i < value.size(); ++i) {
        const char c = value[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Gives nullopt for a null dictionary, a missing key or a value that is not a string, so callers
// need a single fallback.
std::optional<std::string> infoText(const PropertyList::Dictionary* info, const char* key) {
    if (!info) return std::nullopt;
    auto* value = info->find(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

const PropertyList::Dictionary* mainInfo() {
    const auto& info = Bundle::main()->infoDictionary();
    return info ? &*info : nullptr;
}

constexpr std::string_view kHTTPSScheme = "https://";

bool hasHTTPSScheme(std::string_view value) { return value.substr(0, kHTTPSScheme.size()) == kHTTPSScheme; }

URL identityURL(std::string_view path) {
    auto url = URL::parse("https://" + Constants::Auth::identityHost() + std::string(path));
    if (!url) throw std::logic_error("Invalid identity address");
    return *url;
}

}  // namespace

namespace Constants::Auth {

std::string domain(const PropertyList::Dictionary* info) {
    auto value = infoText(info, "NVKAuthDomain");
    if (!value) return kDefaultAuthDomain;
    const std::string host = hasHTTPSScheme(*value) ? value->substr(kHTTPSScheme.size()) : *value;
    // The scheme is removed for the check, but the value is returned as configured. Use
    // identityHost or issuer instead of joining this text into an address.
    return isAuthHost(host) ? *value : kDefaultAuthDomain;
}

std::string identityHost(std::string_view domain) {
    return std::string(hasHTTPSScheme(domain) ? domain.substr(kHTTPSScheme.size()) : domain);
}

std::string issuer(std::string_view domain) {
    return hasHTTPSScheme(domain) ? std::string(domain) : std::string(kHTTPSScheme) + std::string(domain);
}

std::string clientID(const PropertyList::Dictionary* info) {
    auto value = infoText(info, "NVKAuthClientID");
    return value && isClientID(*value) ? *value : kDefaultClientID;
}

const std::string& clientID() {
    // Allocated once and not freed, so the returned reference stays valid even while other statics
    // are destroyed at exit. Later dictionary changes have no effect.
    static const auto* value = new std::string(clientID(mainInfo()));
    return *value;
}

const std::string& clientIDSecondary() {
    static const auto* value = new std::string([] {
        auto text = infoText(mainInfo(), "NVKAuthClientIDSecondary");
        return text && isClientID(*text) ? *text : std::string(kDefaultClientID);
    }());
    return *value;
}

const std::string& clientIDTertiary() {
    static const auto* value = new std::string([] {
        auto text = infoText(mainInfo(), "NVKAuthClientIDTertiary");
        return text && isClientID(*text) ? *text : std::string(kDefaultClientID);
    }());
    return *value;
}

const std::string& domain() {
    static const auto* value = new std::string(domain(mainInfo()));
    return *value;
}

std::string issuer() { return issuer(domain()); }

std::string identityHost() { return identityHost(domain()); }

URL authorizeURL() { return identityURL("/api/accounts/authorize"); }
URL firstPartyAuthorizeNextURL() { return identityURL("/api/first_party_authorize/next"); }
URL tokenURL() { return identityURL("/oauth/token"); }

std::string audience() { return "https://" + mobileAPIHost() + "/v1"; }

const std::string& scope() {
    static const auto* value = new std::string(
        "openid email profile offline_access model.request model.read organization.read organization.write");
    return *value;
}

const std::set<std::string, std::less<>>& refreshTokenFailureCodes() {
    // The std::less<> comparator allows lookups by string_view without building a string.
    static const auto* codes =
        new std::set<std::string, std::less<>>{"refresh_token_expired", "refresh_token_invalidated", "refresh_token_reused"};
    return *codes;
}

std::string callbackURL() { return "com.norvik.chat://" + identityHost() + "/ios/com.norvik.chat/callback"; }

URL authCallbackURL() { return *URL::parse(callbackURL()); }

bool isAuthCallbackURL(const URL& url) {
    URLComponents components(url);
    // The sign-in result arrives in the query, so that is dropped before comparing; the rest must
    // equal the callback address. If the address cannot be rebuilt, the answer is false.
    components.setQueryItems(std::nullopt);
    const auto withoutQuery = components.url();
    return withoutQuery && *withoutQuery == authCallbackURL();
}

}  // namespace Constants::Auth

namespace AuthLaunchArgumentConstants {

std::string launchArgument(std::string_view sourceBundleIdentifier) {
    return std::string(idTokenSourceBundleIDPrefix) + std::string(sourceBundleIdentifier);
}

std::optional<std::string> sourceBundleIdentifier(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        // The first argument with the prefix wins. One that is just the prefix gives an empty
        // string, not nullopt.
        if (argument.rfind(idTokenSourceBundleIDPrefix, 0) == 0) return argument.substr(idTokenSourceBundleIDPrefix.size());
    }
    return std::nullopt;
}

}  // namespace AuthLaunchArgumentConstants

}  // namespace nvk
