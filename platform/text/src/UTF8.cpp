#include "nvk/UTF8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace nvk {

bool isWellFormedUTF8(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(data, i, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

}  // namespace nvk
