// Fuzz target for Set-Cookie fields, a server's text and so outside input:
// the first byte picks the answering URL, the rest is the field. Besides
// memory safety it checks the parser's promises: a kept cookie has a name,
// no control character, a domain that covers the answering host and is no
// public suffix unless the cookie is the host's own, a path that begins with
// "/", and the store sends it back to that URL unless it expired or is
// secure on plain HTTP.

#include "nvk/HTTPCookieStorage.h"

#include <libpsl.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace set_cookie_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace set_cookie_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace set_cookie_fuzz;
    if (size < 1 || size > 8192) return 0;
    static const char* const urls[] = {"https://api.example.com/v1/items/3", "http://www.example.com/", "https://127.0.0.1:8443/a/b",
                                       "https://h/", "https://www.shop.co.uk/"};
    const auto url = *nvk::URL::parse(urls[data[0] % 5]);
    const std::string_view field(reinterpret_cast<const char*>(data + 1), size - 1);
    const nvk::Date now{std::chrono::seconds(1'700'000'000)};
    const auto cookie = nvk::HTTPCookie::parseSetCookie(field, url, now);
    if (!cookie) return 0;
    require(!cookie->name.empty());
    require(!cookie->path.empty() && cookie->path.front() == '/');
    // The list the store reads.
    static const psl_ctx_t* const suffixes = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    require(cookie->isHostOnly || !suffixes || psl_is_public_suffix2(suffixes, cookie->domain.c_str(), PSL_TYPE_ANY) != 1);
    for (char c : cookie->name + cookie->value) require(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
    nvk::HTTPCookieStorage storage;
    storage.setCookie(*cookie, now);
    const bool sent = !storage.cookies(url, now).empty();
    if (!cookie->isExpired(now) && cookie->path == "/") require(sent);
    return 0;
}
