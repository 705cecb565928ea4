/*
 * Turns Set-Cookie fields into cookies, keeps them in memory and picks those that go with a
 * request. setCookies() parses each field against the answering URL and stores what parses;
 * cookies() filters the store for a URL and sorts the result, which cookieHeader() joins into one
 * header value. The parser and the lookup share the same host and domain rules, so a cookie is
 * stored and sent under one reading of the URL. The current time is passed in by the caller, and
 * mutex_ guards the list of cookies.
 */
#include "nvk/HTTPCookieStorage.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

namespace nvk {

namespace {

// Counted in bytes over name and value together: 4096 is still accepted, 4097 is not.
constexpr std::size_t kMaximumNameAndValue = 4096;

// The result is a view into text, so it must not outlive the caller's buffer. Blank text gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7f can be in a plain char.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Tab passes because trimmed() treats it as white space. CR and LF do not, so a parsed cookie
// cannot break the header line that cookieHeader() builds from it.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

// Expects an IPv6 address without brackets, as canonicalHost() leaves it. The 16 bytes hold the
// larger of the two address forms.
bool isIPHost(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Gives the form in which hosts are compared: lower case and without IPv6 brackets, so "[::1]"
// becomes "::1". A URL without a host gives an empty string.
std::string canonicalHost(const URL& url) {
    std::string host = lowercased(url.host().value_or(""));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// Section 5.3 step 5, on the public-suffix list (libpsl: the system's list
// when it is newer than the copy built into the library). Private suffixes
// (one customer's site each) count too, as in browsers.
bool isPublicSuffix(const std::string& domain) {
    // Loaded on the first call and kept until the process ends, so later calls only look names up.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    // Without any list only the single-label rule applies.
    return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) == 1;
}

// Section 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.' &&
           !isIPHost(host);
}

// Section 5.1.4: the directory of the request path.
std::string defaultPath(const URL& url) {
    // "/docs/a.html" gives "/docs", without the closing slash; "/a.html" gives "/".
    const std::string path = url.path();
    if (path.empty() || path.front() != '/') return "/";
    const auto slash = path.rfind('/');
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// cookiePath must not be empty, as back() is called on it; parsed cookies have a path that begins
// with '/'. "/docs" covers "/docs/a" but not "/docsearch". The index in the last line is in range
// because a prefix that is not equal leaves the request path longer.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The parts of a request URL that RFC 6265 compares each stored cookie
// with, taken once for a whole lookup.
struct RequestTarget {
    explicit RequestTarget(const URL& url)
        : host(canonicalHost(url)), isSecure(url.scheme() == "https"), path(url.path()) {
        // An empty path would fail to match even a cookie for "/".
        if (path.empty()) path = "/";
    }
    std::string host;
    bool isSecure;
    std::string path;
};

bool cookieMatches(const HTTPCookie& cookie, const RequestTarget& target) {
    // A host-only cookie needs the exact host; one set with a Domain attribute also reaches the
    // hosts below it.
    if (cookie.isHostOnly ? target.host != cookie.domain : !domainMatches(target.host, cookie.domain)) return false;
    if (cookie.isSecure && !target.isSecure) return false;
    return pathMatches(target.path, cookie.path);
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Returns nothing when the cookie as a whole is refused. An unknown or malformed attribute is
// merely skipped and the rest still counts.
std::optional<HTTPCookie> HTTPCookie::parseSetCookie(std::string_view field, const URL& url, Date now) {
    if (hasControlCharacter(field)) return std::nullopt;
    const std::string host = canonicalHost(url);
    if (host.empty()) return std::nullopt;
    const auto semicolon = field.find(';');
    const auto pair = field.substr(0, semicolon);
    // Split at the first '=', so "a=b=c" is the name "a" with the value "b=c".
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    HTTPCookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.value = std::string(trimmed(pair.substr(equals + 1)));
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaximumNameAndValue) return std::nullopt;
    cookie.creationDate = now;

    // Collected first and judged after the loop, so the order of the attributes does not matter.
    // When one is repeated, the last usable value stands.
    std::optional<Date> maxAgeExpiry, expiresExpiry;
    std::optional<std::string> domainAttribute, pathAttribute;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon + 1);
    while (!rest.empty()) {
        const auto next = rest.find(';');
        const auto attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const auto attributeEquals = attribute.find('=');
        const auto key = trimmed(attribute.substr(0, attributeEquals));
        const auto value =
            attributeEquals == std::string_view::npos ? std::string_view() : trimmed(attribute.substr(attributeEquals + 1));
        if (caseInsensitiveEquals(key, "expires")) {
            const std::string text(value);
            // The copy in text supplies the terminating null that curl_getdate() needs. It returns
            // -1 for a date it cannot read, and the attribute is then ignored.
            const time_t seconds = curl_getdate(text.c_str(), nullptr);
            if (seconds != -1) expiresExpiry = Date(std::chrono::seconds(seconds));
        } else if (caseInsensitiveEquals(key, "max-age")) {
            const bool negative = !value.empty() && value.front() == '-';
            const auto digits = negative ? value.substr(1) : value;
            // Accepts digits with an optional leading minus; "", "-" and "10s" are ignored.
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            double seconds = 0;
            // "360" builds up as 3, 36, 360. The cap keeps the number finite however many digits
            // are sent.
            for (char c : digits) seconds = std::min(seconds * 10 + (c - '0'), 1e15);
            // Zero and negative ages give a fixed date far in the past, which lets a server delete
            // a cookie: setCookie() drops the stored one when its replacement has expired.
            maxAgeExpiry = negative || seconds == 0 ? Date(std::chrono::seconds(0)) : now + std::chrono::duration<double>(seconds);
        } else if (caseInsensitiveEquals(key, "domain")) {
            if (value.empty()) continue;
            // One leading dot is dropped, so ".Example.com" becomes "example.com".
            auto domain = lowercased(value.front() == '.' ? value.substr(1) : value);
            if (!domain.empty()) domainAttribute = std::move(domain);
        } else if (caseInsensitiveEquals(key, "path")) {
            if (value.empty() || value.front() != '/') continue;
            pathAttribute = std::string(value);
        } else if (caseInsensitiveEquals(key, "secure")) {
            cookie.isSecure = true;
        } else if (caseInsensitiveEquals(key, "httponly")) {
            cookie.isHTTPOnly = true;
        } else if (caseInsensitiveEquals(key, "samesite")) {
            cookie.sameSitePolicy = lowercased(value);
        }
    }
    // Max-Age wins over Expires.
    cookie.expiresDate = maxAgeExpiry ? maxAgeExpiry : expiresExpiry;
    // A public suffix names no site: a cookie for it would reach every site
    // under it. Set by that host itself, it stays with that host.
    if (domainAttribute && !isIPHost(host) && isPublicSuffix(*domainAttribute)) {
        // "shop.co.uk" may not set a cookie for "co.uk". The host "co.uk" itself may, and clearing
        // the attribute then makes the cookie host-only.
        if (*domainAttribute != host) return std::nullopt;
        domainAttribute.reset();
    }
    if (domainAttribute) {
        // A parent domain must cover the host and be more than one label.
        if (!domainMatches(host, *domainAttribute)) return std::nullopt;
        // Still refuses Domain=com from "example.com" when no suffix list could be loaded. A
        // single-label host may name itself.
        if (*domainAttribute != host && domainAttribute->find('.') == std::string::npos) return std::nullopt;
        cookie.domain = *domainAttribute;
        cookie.isHostOnly = false;
    } else {
        cookie.domain = host;
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(url);
    // A Secure cookie only from a secure answer.
    if (cookie.isSecure && url.scheme() != "https") return std::nullopt;
    return cookie;
}

// Expiry is not considered here; cookies() tests it separately.
bool HTTPCookie::matches(const URL& url) const { return cookieMatches(*this, RequestTarget(url)); }

const std::shared_ptr<HTTPCookieStorage>& HTTPCookieStorage::shared() {
    // The pointer is never deleted, so the storage stays usable by code that runs while static
    // objects are destroyed at exit.
    static const auto* storage = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
    return *storage;
}

// Stores, replaces or deletes: a cookie that has already expired removes its stored counterpart
// and is not kept itself.
void HTTPCookieStorage::setCookie(HTTPCookie cookie, Date now) {
    std::lock_guard lock(mutex_);
    // Expired cookies go first, so they neither count towards the limits below nor cost a live
    // cookie its place.
    std::erase_if(cookies_, [&](const HTTPCookie& stored) { return stored.isExpired(now); });
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& stored) {
        return stored.name == cookie.name && stored.domain == cookie.domain && stored.path == cookie.path;
    });
    if (same != cookies_.end()) {
        if (cookie.isExpired(now)) {
            cookies_.erase(same);
        } else {
            // A replacement keeps the age of the cookie it replaces, and so its place in the
            // sending order and in the choice of what to evict.
            cookie.creationDate = same->creationDate;
            *same = std::move(cookie);
        }
        return;
    }
    if (cookie.isExpired(now)) return;
    // The oldest of the domain, then of the store, make room.
    auto oldestWhere = [&](auto predicate) {
        // Stays at end() when nothing fits the predicate, and end() must not be erased; the
        // callers below therefore check a count first.
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            if (predicate(*it) && (oldest == cookies_.end() || it->creationDate < oldest->creationDate)) oldest = it;
        }
        return oldest;
    };
    // Refers to cookie, so it must not be used after the move at the end.
    const auto inDomain = [&](const HTTPCookie& stored) { return stored.domain == cookie.domain; };
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), inDomain)) >= kMaximumPerDomain) {
        cookies_.erase(oldestWhere(inDomain));
    }
    // The size is read after the domain's own eviction, so when that has made enough room no
    // second cookie is lost.
    if (cookies_.size() >= kMaximumCount) cookies_.erase(oldestWhere([](const HTTPCookie&) { return true; }));
    cookies_.push_back(std::move(cookie));
}

// A refused field does not stop the ones after it. The lock is taken anew for each cookie, so
// other threads may see part of the list stored.
void HTTPCookieStorage::setCookies(const std::vector<std::string>& fields, const URL& url, Date now) {
    for (const auto& field : fields) {
        if (auto cookie = HTTPCookie::parseSetCookie(field, url, now)) setCookie(std::move(*cookie), now);
    }
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies(const URL& url, Date now) const {
    const RequestTarget target(url);
    std::vector<HTTPCookie> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& cookie : cookies_) {
            if (!cookie.isExpired(now) && cookieMatches(cookie, target)) matching.push_back(cookie);
        }
    }
    // Longer paths come first, so a cookie for "/docs" precedes one for "/"; among equal lengths
    // the older one leads. The copies are sorted after the lock is released.
    std::stable_sort(matching.begin(), matching.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.creationDate < b.creationDate;
    });
    return matching;
}

// May include expired cookies, since they are purged only when a cookie is set.
std::vector<HTTPCookie> HTTPCookieStorage::allCookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

// Found by name, domain and path, the same key setCookie() replaces by; the value need not agree.
void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HTTPCookie& stored) {
        return stored.name == cookie.name && stored.domain == cookie.domain && stored.path == cookie.path;
    });
}

void HTTPCookieStorage::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

// Two cookies give "a=1; b=2", in the order passed in. An empty list gives no value rather than an
// empty header.
std::optional<std::string> HTTPCookieStorage::cookieHeader(const std::vector<HTTPCookie>& cookies) {
    if (cookies.empty()) return std::nullopt;
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty()) header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

}  // namespace nvk
