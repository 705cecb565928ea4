// JSON text is outside input, and the fast reader must never read it
// differently from nlohmann's parser: whatever the fast reader accepts,
// nlohmann accepts too, into the same tree with the same number types and
// bit-equal doubles.

#include "../src/JSONTreeBuilder.h"
#include "../src/JSONTreeReader.h"

#include "nvk/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace json_reader_fuzz {

bool sameTree(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case nlohmann::json::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !sameTree(left.value(), right.value())) return false;
        }
        return true;
    }
    case nlohmann::json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) return false;
        }
        return true;
    }
    case nlohmann::json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

}  // namespace json_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace json_reader_fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string_view::npos) return 0;
    nlohmann::json fast;
    if (!nvk::detail::readJSONTree(text, fast)) return 0;
    nlohmann::json reference;
    nvk::detail::JSONTreeBuilder builder(reference);
    try {
        nlohmann::json::sax_parse(text, &builder);
    } catch (const nlohmann::json::exception&) {
        std::abort();  // accepted text that nlohmann refuses
    }
    if (!sameTree(fast, reference)) std::abort();
    return 0;
}
