// Fuzz target for path templates: a request path is outside input (it
// carries server-given identifiers). Besides memory safety it checks the
// template's promises: it begins with "/", has no empty component and no
// trailing slash, is well-formed UTF-8, and a template is its own template.

#include "nvk/PathReplacingIdentifiers.h"

#include "nvk/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace path_template_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace path_template_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace path_template_fuzz;
    if (size > 4096) return 0;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string result = nvk::pathReplacingIdentifiers(path);
    require(!result.empty() && result.front() == '/');
    require(result == "/" || result.back() != '/');
    require(result.find("//") == std::string::npos);
    require(nvk::isWellFormedUTF8(result));
    require(nvk::pathReplacingIdentifiers(result) == result);
    if (auto url = nvk::URL::parse("https://api.example/" + std::string(path))) {
        const auto fromURL = nvk::pathReplacingIdentifiers(*url);
        require(!fromURL.empty() && fromURL.front() == '/');
    }
    return 0;
}
