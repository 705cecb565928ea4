#pragma once
// An absolute URL (RFC 3986), kept as its text plus the split components.
// Components are stored percent-encoded as written; path() decodes.
// Equality, ordering and hashing are those of absoluteString(), like the
// platform's URL.
//
// File URLs are built from file-system paths with fileURL(), which
// percent-encodes everything outside the unreserved and path characters,
// so spaces, '%', '?' and '#' in a file name survive a round trip.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class URL {
public:
    // Parses an absolute URL (one with a scheme); none when the text is not
    // a valid absolute URL.
    static std::optional<URL> parse(std::string_view string);
    // A file URL for an absolute path; a relative path is taken relative to
    // the current directory. isDirectory adds a trailing slash.
    static URL fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return string_; }
    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The path, percent-decoded; a trailing slash is dropped (except for "/").
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    bool hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool isFileURL() const { return scheme_ == "file"; }

    std::string lastPathComponent() const;
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;

    friend bool operator==(const URL& a, const URL& b) { return a.string_ == b.string_; }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) { return a.string_ <=> b.string_; }

private:
    URL() = default;
    void rebuild();

    std::string string_;
    std::string scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::URL> {
    std::size_t operator()(const nvk::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
