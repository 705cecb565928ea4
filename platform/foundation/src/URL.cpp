#include "nvk/URL.h"

#include <glib.h>

#include <filesystem>
#include <memory>
#include <string_view>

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

bool isHostByte(unsigned char c, bool bracketed) {
    if (c >= 0x80) return !bracketed;  // a name in another script, as typed
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (bracketed) return std::string_view(":.-_~%").find(static_cast<char>(c)) != std::string_view::npos;
    return std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether the authority (between "//" and the path) names its host beyond
// doubt. The web's URL rules take the host after the last "@", end an
// authority at a backslash and decode escapes in a host, where a URI
// parser takes the first "@" and reads on: an authority with more than one
// "@", a backslash or a control character, or a host with a character a
// host may not hold (an escape among them), could be read as two different
// hosts, and is refused.
bool hasPlainAuthority(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return true;
    const auto start = colon + 3;
    const auto end = text.find_first_of("/?#", start);
    const auto authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    for (const char c : authority) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    const auto at = authority.find('@');
    if (at != std::string_view::npos && authority.find('@', at + 1) != std::string_view::npos) return false;
    auto host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        for (const char c : host.substr(1, close - 1)) {
            if (!isHostByte(static_cast<unsigned char>(c), true)) return false;
        }
        host = host.substr(close + 1);
        return host.empty() || host.starts_with(':');
    }
    host = host.substr(0, host.find(':'));  // the port is read by the parser
    for (const char c : host) {
        if (!isHostByte(static_cast<unsigned char>(c), false)) return false;
    }
    return true;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view string) {
    std::string text(string);
    if (text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    if (!hasPlainAuthority(text)) return std::nullopt;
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
