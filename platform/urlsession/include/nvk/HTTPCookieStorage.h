#pragma once
// Cookies as RFC 6265 defines them: parsed from Set-Cookie answers, kept in
// a store, and sent back to the requests they match (domain, path, secure,
// expiry). A session whose configuration names a store sends its matching
// cookies with every request that carries no Cookie field of its own, and
// stores each Set-Cookie of every answer, redirects included.
//
// Limits: a name and value of at most 4096 bytes together, at most 50
// cookies a domain and 3000 in all (the least recently made go first). A
// Domain attribute may name a parent of the request host that is neither an
// IP address, a single label nor a public suffix ("co.uk", "github.io");
// naming the host itself when it is a public suffix makes a host-only
// cookie.

#include "nvk/Date.h"
#include "nvk/URL.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct HTTPCookie {
    std::string name;
    std::string value;
    // Lower case, without a leading dot.
    std::string domain;
    std::string path = "/";
    // Absent for a session cookie.
    std::optional<Date> expiresDate;
    bool isSecure = false;
    bool isHTTPOnly = false;
    // Sent only to exactly domain (no Domain attribute was given).
    bool isHostOnly = true;
    std::optional<std::string> sameSitePolicy;
    Date creationDate{};

    // RFC 6265 section 5.2 for an answer from url, at now; none for a field
    // that must be ignored (no "=", an empty name, a control character, too
    // long, a Domain that does not cover the host).
    static std::optional<HTTPCookie> parseSetCookie(std::string_view field, const URL& url, Date now);

    bool isExpired(Date now) const { return expiresDate && *expiresDate <= now; }
    // Domain, path and secure match for url (section 5.4).
    bool matches(const URL& url) const;
};

class HTTPCookieStorage {
public:
    static constexpr std::size_t kMaximumPerDomain = 50;
    static constexpr std::size_t kMaximumCount = 3000;

    // The process-wide store.
    static const std::shared_ptr<HTTPCookieStorage>& shared();

    // Replaces a cookie of the same name, domain and path (keeping its
    // creation date); an expired cookie only removes that one.
    void setCookie(HTTPCookie cookie, Date now);
    void setCookies(const std::vector<std::string>& setCookieFields, const URL& url, Date now);
    // Unexpired cookies for url, longer paths first, then older first.
    std::vector<HTTPCookie> cookies(const URL& url, Date now) const;
    std::vector<HTTPCookie> allCookies() const;
    void deleteCookie(const HTTPCookie& cookie);
    void removeAll();

    // "name=value; name2=value2", or none when nothing matches.
    static std::optional<std::string> cookieHeader(const std::vector<HTTPCookie>& cookies);

private:
    mutable std::mutex mutex_;
    std::vector<HTTPCookie> cookies_;
};

}  // namespace nvk
