// A decimal string is a server's text: it reads as a value within the
// type's range or as none, and a value read back from its description is
// the same value.

#include "nvk/Decimal.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = nvk::Decimal::parse(text);
    if (!value) return 0;
    const auto again = nvk::Decimal::parse(value->description());
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
