#include "nvk/URLUtilities.h"

#include "nvk/CocoaError.h"
#include "nvk/FileManager.h"

#include <gio/gio.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

namespace nvk {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

bool isUnreservedScalar(UChar32 c) {
    if (c == '-' || c == '_' || c == '.' || c == '~') return true;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte a host may hold as the name a browser opens: ASCII letters,
// digits, "-", "." and "_", and the bytes of a name in another script, raw
// or as escapes. Any other escape decodes to a character the web's URL
// rules refuse in a host or read as another host.
std::size_t hostNameByteLength(std::string_view host, std::size_t at) {
    const auto c = static_cast<unsigned char>(host[at]);
    if (c >= 0x80 || std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_') return 1;
    if (c == '%' && at + 2 < host.size() && isHexDigit(host[at + 1]) && isHexDigit(host[at + 2]) &&
        std::string_view("89abcdefABCDEF").find(host[at + 1]) != std::string_view::npos) {
        return 3;
    }
    return 0;
}

// The host to judge: the one a browser opens for this URL, or none. The
// web's URL rules end an authority at a backslash as at "/" (so
// "https://evil.test\@norvik.example/" opens evil.test), drop tabs and
// newlines, and refuse other control characters, while the parser here
// reads on to the "@"; an authority holding any of them, or a host that is
// no plain name, is refused by every check rather than judged by a host
// the browser would not open.
std::optional<std::string_view> openedHost(const URL& url) {
    const auto& host = url.host();
    if (!host || host->empty()) return std::nullopt;
    const std::string_view text = url.absoluteString();
    const auto start = text.find("//");
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = text.find_first_of("/?#", start + 2);
    const auto authority = text.substr(start + 2, end == std::string_view::npos ? text.size() : end - start - 2);
    if (std::ranges::any_of(authority, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return c == '\\' || byte <= 0x20 || byte == 0x7F;
        })) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < host->size();) {
        const auto length = hostNameByteLength(*host, at);
        if (length == 0) return std::nullopt;
        at += length;
    }
    return *host;
}

}  // namespace

bool isWebURL(const URL& url) {
    return equalsIgnoringCase(url.scheme(), "https") || equalsIgnoringCase(url.scheme(), "http");
}

bool isOwnHost(const URL& url, const URLHosts& hosts) {
    const auto host = openedHost(url);
    if (!host) return false;
    // The domain itself or a subdomain of it.
    return std::ranges::any_of(hosts.ownDomains, [&](const std::string& domain) {
        return host->ends_with(domain) &&
               (host->size() == domain.size() || (*host)[host->size() - domain.size() - 1] == '.');
    });
}

bool isHelpCentreURL(const URL& url, const URLHosts& hosts) {
    const auto host = openedHost(url);
    return host && (*host == hosts.helpCentre || *host == "www." + hosts.helpCentre);
}

bool isQuorrelWebURL(const URL& url, const URLHosts& hosts) {
    const auto host = openedHost(url);
    return host && (*host == hosts.chatWeb || *host == "www." + hosts.chatWeb);
}

std::optional<std::string> hostWithoutWWW(const URL& url) {
    const auto& host = url.host();
    if (!host) return std::nullopt;
    if (host->starts_with("www.")) return host->substr(4);
    return *host;
}

URL normalized(const URL& url) {
    URLComponents components(url);
    if (components.host) {
        std::ranges::transform(*components.host, components.host->begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    }
    if (components.percentEncodedPath == "/") components.percentEncodedPath.clear();
    return components.url().value_or(url);
}

std::vector<URLQueryItem> queryItems(const URL& url) {
    return URLComponents(url).queryItems().value_or(std::vector<URLQueryItem>{});
}

std::optional<URL> withoutQueryItems(const URL& url) {
    URLComponents components(url);
    components.setQueryItems(std::nullopt);
    return components.url();
}

std::optional<URL> removingQueryItems(const URL& url, std::string_view name) {
    URLComponents components(url);
    // The items kept stay as written: encoding them again could change
    // what a server reads (a literal "+" would become %2B).
    std::string kept;
    if (components.percentEncodedQuery) {
        const std::string_view query = *components.percentEncodedQuery;
        std::size_t start = 0;
        while (start < query.size()) {
            const std::size_t end = std::min(query.find('&', start), query.size());
            const std::string_view part = query.substr(start, end - start);
            if (!part.empty() && URLComponents::removingPercentEncoding(part.substr(0, part.find('='))) != name) {
                if (!kept.empty()) kept += '&';
                kept += part;
            }
            start = end + 1;
        }
    }
    components.percentEncodedQuery = kept.empty() ? std::nullopt : std::optional(std::move(kept));
    return components.url();
}

std::optional<URL> appendingQueryItems(const URL& url, const std::vector<URLQueryItem>& items) {
    if (items.empty()) return url;
    std::string joined;
    for (const auto& item : items) {
        auto name = percentEncodedForURLQuery(item.name);
        if (!name || !item.value) continue;
        auto value = percentEncodedForURLQuery(*item.value);
        if (!value) continue;
        if (!joined.empty()) joined += '&';
        joined += *name + "=" + *value;
    }
    if (joined.empty()) return url;
    URLComponents components(url);
    const auto existing = components.percentEncodedQuery;
    components.percentEncodedQuery = existing ? *existing + "&" + joined : joined;
    return components.url();
}

std::optional<std::string> percentEncodedForURLQuery(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        if (isUnreservedScalar(c)) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        for (std::int32_t k = start; k < i; ++k) {
            out += '%';
            out += kHex[bytes[k] >> 4];
            out += kHex[bytes[k] & 0xF];
        }
    }
    return out;
}

std::string abbreviatedPath(const URL& url, const std::filesystem::path& home) {
    std::string path = url.percentEncodedPath();
    const std::string needle = home.string();
    if (needle.empty()) return path;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = path.find(needle); at != std::string::npos; at = path.find(needle, from)) {
        out.append(path, from, at - from);
        out += '~';
        from = at + needle.size();
    }
    out.append(path, from);
    return out;
}

std::string abbreviatedPath(const URL& url) {
    return abbreviatedPath(url, FileManager::defaultManager().homeDirectoryForCurrentUser());
}

std::optional<UTType> contentType(const URL& url) {
    const std::string path = url.path();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw fileError(errno, FileOperation::reading, path);
    if (S_ISDIR(st.st_mode)) return UTType::exported("inode/directory");
    gboolean uncertain = FALSE;
    std::unique_ptr<char, decltype(&g_free)> guessed(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain),
                                                      &g_free);
    if (!guessed) return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> mime(g_content_type_get_mime_type(guessed.get()), &g_free);
    return UTType::exported(mime ? mime.get() : guessed.get());
}

}  // namespace nvk
