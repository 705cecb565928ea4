// Fuzz target for decoding JSON text into a JSONValue. Besides memory
// safety it checks the value's promises: what decodes encodes, the text
// reads back as an equal value with an equal hash, nesting stays within
// the limit, and redaction and the debug text never fail.

#include "nvk/JSONValue.h"

#include "nvk/JSON.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace json_value_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace json_value_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace json_value_fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nvk::JSONValue value;
    try {
        value = nvk::JSONValue::parse(text);
    } catch (const nvk::Error& error) {
        require(error.domain() == "NSCocoaErrorDomain" && error.code() == 4864);
        return 0;
    }
    require(value.depth() <= nvk::JSONValue::kMaximumDepth);
    const std::string encoded = value.encodedBytes();
    const nvk::JSONValue decoded = nvk::JSONValue::parse(encoded);
    require(decoded == value);
    require(std::hash<nvk::JSONValue>{}(decoded) == std::hash<nvk::JSONValue>{}(value));
    require(decoded.encodedBytes() == encoded);
    require(nvk::JSONValue::fromJSON(value.toJSON()) == value);
    (void)value.redacted({"a"}).debugDescription();
    return 0;
}
