/*
 * Splits a URL into separately editable pieces and joins them into text again. Path and query are
 * held percent-encoded: path() and queryItems() decode on the way out, while setPath() and
 * setQueryItems() encode on the way in through the shared encode(), each with its own set of
 * characters left unescaped. string() joins the pieces as they stand, and url() parses that text
 * again, so pieces that join but do not parse yield nothing.
 */
#include "nvk/URLComponents.h"

#include "HexDigit.h"

#include <algorithm>

namespace nvk {
namespace {

constexpr bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

constexpr bool isSubDelimiter(unsigned char c) {
    return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 3986 pchar.
constexpr bool isPathCharacter(unsigned char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@'; }

constexpr bool isQueryCharacter(unsigned char c) { return isPathCharacter(c) || c == '/' || c == '?'; }

template <class Allowed>
std::string encode(std::string_view text, Allowed allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
        // into kHex. The two bytes of "é" in UTF-8 come out as "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (allowed(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

// The scheme is cut from the full text, with url.scheme() giving only its length, so it keeps the
// spelling used in absoluteString().
URLComponents::URLComponents(const URL& url)
    : scheme(url.absoluteString().substr(0, url.scheme().size())),
      user(url.user()),
      host(url.host()),
      port(url.port()),
      percentEncodedPath(url.percentEncodedPath()),
      percentEncodedQuery(url.query()),
      fragment(url.fragment()) {}

std::optional<URLComponents> URLComponents::parse(std::string_view string) {
    auto url = URL::parse(string);
    if (!url) return std::nullopt;
    return URLComponents(*url);
}

// Query characters that an item still escapes: "+" (a form decoder, as
// most servers are, reads it as a space), "=" (some readers split an item
// at its last "=" rather than its first) and "?" (some refuse a request
// target with a second "?").
constexpr bool isQueryItemCharacter(unsigned char c) {
    return isQueryCharacter(c) && c != '&' && c != '=' && c != '+' && c != '?';
}

std::string URLComponents::percentEncodedQueryItemName(std::string_view name) {
    return encode(name, isQueryItemCharacter);
}

std::string URLComponents::percentEncodedQueryItemValue(std::string_view value) {
    return encode(value, isQueryItemCharacter);
}

// Malformed escapes are copied through: "50%" and "%zz" stay as they are, while "%41" becomes "A".
// A "+" stays a plus, not a space.
std::string URLComponents::removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = detail::hexDigitValue(text[i + 1]);
            const int low = detail::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string URLComponents::path() const { return removingPercentEncoding(percentEncodedPath); }

// Takes decoded text: "%" is escaped too, so passing "%20" stores "%2520". A "/" is kept as a
// separator, so a slash inside a segment cannot be expressed here.
void URLComponents::setPath(std::string_view decodedPath) {
    percentEncodedPath = encode(decodedPath, [](unsigned char c) { return isPathCharacter(c) || c == '/'; });
}

// No query gives nullopt, an empty query gives an empty list. Empty parts are kept as items with
// an empty name, so "a&&b" gives three items.
std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!percentEncodedQuery) return std::nullopt;
    std::vector<URLQueryItem> items;
    const std::string_view query = *percentEncodedQuery;
    if (query.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view part = query.substr(start, end - start);
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name or
        // value. Only the first "=" splits: "a=b=c" is "a" with "b=c". "a" has no value, "a=" has
        // an empty one.
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            items.push_back({removingPercentEncoding(part), std::nullopt});
        } else {
            items.push_back({removingPercentEncoding(part.substr(0, eq)), removingPercentEncoding(part.substr(eq + 1))});
        }
        if (end == query.size()) break;
        start = end + 1;
    }
    return items;
}

// nullopt removes the query; an empty list leaves an empty one, which string() still writes as a
// bare "?".
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        percentEncodedQuery.reset();
        return;
    }
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        if (i > 0) query += '&';
        query += percentEncodedQueryItemName(item.name);
        if (item.value) query += '=' + percentEncodedQueryItemValue(*item.value);
    }
    percentEncodedQuery = std::move(query);
}

std::optional<std::string> URLComponents::string() const {
    if (!scheme || scheme->empty()) return std::nullopt;
    std::string text = *scheme + ":";
    if (host) {
        // After a host, a path such as "a" would run into the host or port text.
        if (!percentEncodedPath.empty() && percentEncodedPath.front() != '/') return std::nullopt;
        text += "//";
        if (user) text += *user + "@";
        text += *host;
        if (port) text += ":" + std::to_string(*port);
    } else if (percentEncodedPath.starts_with("//")) {
        // Without a host, a leading "//" would be read back as introducing one.
        return std::nullopt;
    }
    text += percentEncodedPath;
    if (percentEncodedQuery) text += "?" + *percentEncodedQuery;
    if (fragment) text += "#" + *fragment;
    return text;
}

std::optional<URL> URLComponents::url() const {
    auto text = string();
    if (!text) return std::nullopt;
    return URL::parse(*text);
}

}  // namespace nvk
