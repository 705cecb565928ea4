#include "nvk/UTF8.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace nvk {

bool isWellFormedUTF8(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        if (data[i] < 0x80) {
            // ASCII, the usual text, sixteen bytes at a time.
            constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
            while (i + 16 <= length) {
                std::uint64_t first = 0;
                std::uint64_t second = 0;
                std::memcpy(&first, data + i, 8);
                std::memcpy(&second, data + i + 8, 8);
                if (((first | second) & kHighBits) != 0) break;
                i += 16;
            }
            while (i < length && data[i] < 0x80) ++i;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(data, i, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

}  // namespace nvk
