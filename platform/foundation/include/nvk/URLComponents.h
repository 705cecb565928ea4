#pragma once
// URL components: a URL split into parts that can be read and replaced one
// by one, then joined back into a URL. Every part is kept percent-encoded
// as it will be written; the decoded accessors (path(), queryItems()) and
// the decoded setters (setPath(), setQueryItems()) encode and decode as the
// platform does:
//   - path: everything outside the unreserved and path characters;
//   - query item names and values: everything outside the query
//     characters, and also "&", "=", "#", "+" and "?". "+", "=" and "?"
//     are escaped (%2B, %3D, %3F) although they are query characters, so
//     that a server that form-decodes the query (a "+" read as a space),
//     splits an item at its last "=" or refuses a second "?" reads every
//     name and value back as it was set.
// Splitting a query into items cuts at every "&", then at the first "=";
// an item without "=" has no value. Percent escapes are decoded, "+" is not
// read as a space.
//
// url() joins the parts: scheme ":", then "//" + user "@" + host ":" port
// when a host is set (an empty host gives "scheme:///path"), the path, "?"
// and the query when one is set (also an empty one: a lone "?"), "#" and
// the fragment when set. It gives none when the parts make no URL (no
// scheme, or a path that does not begin with "/" after a host).
//
// A plain value; no shared state.

#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents {
public:
    URLComponents() = default;
    // The parts of url, as written (never resolved against a base).
    explicit URLComponents(const URL& url);
    // The parts of a URL text; none when it is not an absolute URL.
    static std::optional<URLComponents> parse(std::string_view string);

    std::optional<std::string> scheme;
    std::optional<std::string> user;
    // The host as written (percent-encoded form).
    std::optional<std::string> host;
    std::optional<int> port;
    std::string percentEncodedPath;
    std::optional<std::string> percentEncodedQuery;
    std::optional<std::string> fragment;

    std::string path() const;
    void setPath(std::string_view decodedPath);

    // None when there is no query; an empty query gives no items.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // None removes the query; an empty list leaves an empty query ("?").
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    std::optional<URL> url() const;
    std::optional<std::string> string() const;

    // The query-item encoding of one name or value (see above).
    static std::string percentEncodedQueryItemName(std::string_view name);
    static std::string percentEncodedQueryItemValue(std::string_view value);
    // Decodes %XX escapes; a malformed escape is kept as written.
    static std::string removingPercentEncoding(std::string_view text);

    friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

}  // namespace nvk
