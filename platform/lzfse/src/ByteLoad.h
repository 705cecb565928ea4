#pragma once
// Unaligned little-endian loads and fixed-size copies. memcpy with a
// constant size compiles to a single move on the targets we build for.

#include <cstdint>
#include <cstring>

namespace nvk::lzfse::detail {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the decoder assumes a little-endian host");

inline std::uint16_t load16(const std::uint8_t* p) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t load32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void copy8(std::uint8_t* dst, const std::uint8_t* src) noexcept { std::memcpy(dst, src, 8); }
inline void copy16(std::uint8_t* dst, const std::uint8_t* src) noexcept { std::memcpy(dst, src, 16); }

}  // namespace nvk::lzfse::detail
