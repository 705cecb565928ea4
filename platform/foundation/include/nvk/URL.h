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
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class URL {
public:
    // Parses an absolute URL (one with a scheme); none when the text is not
    // a valid absolute URL, or when its authority could be read as naming
    // another host than the one it names here: more than one "@", a
    // backslash or control character, or a host holding a character no host
    // holds (escapes included, so a percent-escaped international name is
    // refused; a raw one is kept).
    static std::optional<URL> parse(std::string_view string);
    // A file URL for an absolute path; a relative path is taken relative to
    // the current directory. isDirectory adds a trailing slash.
    static URL fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return parts().string; }
    const std::string& scheme() const { return parts().scheme; }
    const std::optional<std::string>& user() const { return parts().user; }
    const std::optional<std::string>& host() const { return parts().host; }
    std::optional<int> port() const { return parts().port; }
    // The path, percent-decoded; a trailing slash is dropped (except for "/").
    std::string path() const;
    const std::string& percentEncodedPath() const { return parts().path; }
    bool hasDirectoryPath() const { return !parts().path.empty() && parts().path.back() == '/'; }
    const std::optional<std::string>& query() const { return parts().query; }
    const std::optional<std::string>& fragment() const { return parts().fragment; }
    bool isFileURL() const { return parts().scheme == "file"; }

    std::string lastPathComponent() const;
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;

    friend bool operator==(const URL& a, const URL& b) { return a.absoluteString() == b.absoluteString(); }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) {
        return a.absoluteString() <=> b.absoluteString();
    }

private:
    struct Parts {
        std::string string;
        std::string scheme;
        std::optional<std::string> user;
        std::optional<std::string> host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    // A URL never changes once made, so copies share one set of parts:
    // requests, responses and tasks copy their URL many times over.
    explicit URL(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}
    // Joins the components into the text and wraps them.
    static URL rebuilt(Parts parts);
    // A moved-from URL reads as empty.
    const Parts& parts() const { return parts_ ? *parts_ : emptyParts(); }
    static const Parts& emptyParts();

    std::shared_ptr<const Parts> parts_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::URL> {
    std::size_t operator()(const nvk::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
