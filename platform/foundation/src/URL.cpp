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
    Parts parts;
    auto s = take(scheme);
    parts.user = take(user);
    parts.host = take(host);
    parts.path = take(path).value_or("");
    parts.query = take(query);
    parts.fragment = take(fragment);
    if (!ok || !s) return std::nullopt;
    parts.scheme = *s;
    if (port >= 0) parts.port = port;
    parts.string = std::move(text);
    return URL(std::make_shared<const Parts>(std::move(parts)));
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::current_path() / p;
    Parts parts;
    parts.scheme = "file";
    parts.host = "";
    parts.path = escapePath(p.string());
    if (isDirectory && (parts.path.empty() || parts.path.back() != '/')) parts.path += '/';
    return rebuilt(std::move(parts));
}

std::string URL::path() const {
    // Without an escape the decoded path is the stored one; most paths
    // have none, and request matching asks for the path on every request.
    const std::string& stored = parts().path;
    std::string decoded = stored.find('%') == std::string::npos ? stored : decode(stored);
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
    Parts parts = this->parts();
    if (!hasDirectoryPath()) parts.path += '/';
    parts.path += escapePath(component);
    if (isDirectory) parts.path += '/';
    return rebuilt(std::move(parts));
}

URL URL::deletingLastPathComponent() const {
    Parts parts = this->parts();
    std::string p = parts.path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    parts.path = slash == std::string::npos ? std::string("/") : p.substr(0, slash + 1);
    return rebuilt(std::move(parts));
}

URL URL::rebuilt(Parts parts) {
    GString_ joined(g_uri_join(G_URI_FLAGS_ENCODED, parts.scheme.c_str(), parts.user ? parts.user->c_str() : nullptr,
                               parts.host ? parts.host->c_str() : nullptr, parts.port.value_or(-1), parts.path.c_str(),
                               parts.query ? parts.query->c_str() : nullptr,
                               parts.fragment ? parts.fragment->c_str() : nullptr));
    parts.string = joined.get();
    return URL(std::make_shared<const Parts>(std::move(parts)));
}

const URL::Parts& URL::emptyParts() {
    static const Parts* const empty = new Parts();
    return *empty;
}

}  // namespace nvk
