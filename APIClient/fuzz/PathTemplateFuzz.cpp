// Fuzz target for path templates: a request path is outside input (it
// carries server-given identifiers). Besides memory safety it checks the
// template's promises: it begins with "/", has no empty component and no
// trailing slash, is well-formed UTF-8, and a template is its own template.

#include "nvk/PathReplacingIdentifiers.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string result = nvk::pathReplacingIdentifiers(path);
    require(!result.empty() && result.front() == '/');
    require(result == "/" || result.back() != '/');
    require(result.find("//") == std::string::npos);
    require(isWellFormedUTF8(result));
    require(nvk::pathReplacingIdentifiers(result) == result);
    if (auto url = nvk::URL::parse("https://api.example/" + std::string(path))) {
        const auto fromURL = nvk::pathReplacingIdentifiers(*url);
        require(!fromURL.empty() && fromURL.front() == '/');
    }
    return 0;
}
