#include "nvk/URL.h"

#include <glib.h>

#include <filesystem>
#include <memory>

namespace nvk {
namespace {

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

std::optional<std::string> take(char* raw) {
    GString_ owned(raw);
    if (!owned) return std::nullopt;
    return std::string(owned.get());
}

std::string escapePath(std::string_view path) {
    std::string copy(path);
    GString_ escaped(g_uri_escape_string(copy.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE));
    return escaped.get();
}

std::string decode(const std::string& encoded) {
    GString_ decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
    return decoded ? std::string(decoded.get()) : encoded;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view string) {
    std::string text(string);
    if (text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    char *scheme = nullptr, *user = nullptr, *host = nullptr, *path = nullptr, *query = nullptr, *fragment = nullptr;
    int port = -1;
    GError* error = nullptr;
    bool ok = g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED, &scheme, &user, &host, &port, &path, &query,
                          &fragment, &error);
    if (error) g_error_free(error);
    URL url;
    auto s = take(scheme);
    url.user_ = take(user);
    url.host_ = take(host);
    url.path_ = take(path).value_or("");
    url.query_ = take(query);
    url.fragment_ = take(fragment);
    if (!ok || !s) return std::nullopt;
    url.scheme_ = *s;
    if (port >= 0) url.port_ = port;
    url.string_ = std::move(text);
    return url;
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::current_path() / p;
    URL url;
    url.scheme_ = "file";
    url.host_ = "";
    url.path_ = escapePath(p.string());
    if (isDirectory && !url.hasDirectoryPath()) url.path_ += '/';
    url.rebuild();
    return url;
}

std::string URL::path() const {
    // Without an escape the decoded path is the stored one; most paths
    // have none, and request matching asks for the path on every request.
    std::string decoded = path_.find('%') == std::string::npos ? path_ : decode(path_);
    if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    URL url = *this;
    if (!url.hasDirectoryPath()) url.path_ += '/';
    url.path_ += escapePath(component);
    if (isDirectory) url.path_ += '/';
    url.rebuild();
    return url;
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    std::string p = path_;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    url.path_ = slash == std::string::npos ? std::string("/") : p.substr(0, slash + 1);
    url.rebuild();
    return url;
}

void URL::rebuild() {
    GString_ joined(g_uri_join(G_URI_FLAGS_ENCODED, scheme_.c_str(), user_ ? user_->c_str() : nullptr,
                               host_ ? host_->c_str() : nullptr, port_.value_or(-1), path_.c_str(),
                               query_ ? query_->c_str() : nullptr, fragment_ ? fragment_->c_str() : nullptr));
    string_ = joined.get();
}

}  // namespace nvk
