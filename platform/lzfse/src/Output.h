#pragma once
// The decode output and the copies the block decoders write it with.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteLoad.h"

namespace nvk::lzfse::detail {

enum class BlockStatus { done, outputFull, failed };

struct Output {
    std::uint8_t* begin;  // matches may reach back to here, across blocks
    std::uint8_t* pos;
    std::uint8_t* end;    // the capacity: nothing is ever written at or past it
};

// The part of the output one block may fill: its raw size, or up to the
// end of the output when that comes first (`cut`).
struct BlockWindow {
    std::uint8_t* start;
    std::uint8_t* limit;
    bool cut;
};

inline BlockWindow blockWindow(const Output& out, std::uint32_t rawSize) noexcept {
    const auto room = static_cast<std::size_t>(out.end - out.pos);
    if (rawSize > room) return {out.pos, out.end, true};
    return {out.pos, out.pos + rawSize, false};
}

// How a block that ran to its end (or its end-of-stream opcode) with the
// output at `pos` finishes: exactly its raw size, or a cut output that is
// full; anything else means the block lied about its size.
inline BlockStatus finishBlock(const BlockWindow& window, std::uint32_t rawSize,
                               const std::uint8_t* pos) noexcept {
    if (!window.cut && pos == window.start + rawSize) return BlockStatus::done;
    if (window.cut && pos == window.limit) return BlockStatus::outputFull;
    return BlockStatus::failed;
}

// The fast copies below write up to this many bytes past the end of what
// they copy; callers use them only when the output has that much room left.
inline constexpr std::size_t kCopySlack = 32;

// Copies n bytes in 16-byte steps: reads and writes up to 15 bytes past n.
inline void copyLiteralsFast(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept {
    std::uint8_t* const end = dst + n;
    do {
        copy16(dst, src);
        dst += 16;
        src += 16;
    } while (dst < end);
}

// Copies an n-byte match (n > 0) from `distance` (> 0) bytes back, which
// may overlap what it writes; writes up to 15 bytes past n.
inline void copyMatchFast(std::uint8_t* dst, std::size_t distance, std::size_t n) noexcept {
    const std::uint8_t* src = dst - distance;
    std::uint8_t* const end = dst + n;
    if (distance >= 16) {
        do {
            copy16(dst, src);
            dst += 16;
            src += 16;
        } while (dst < end);
    } else if (distance >= 8) {
        do {
            copy8(dst, src);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else {
        // A period shorter than a word: store one word of the repeated
        // pattern at a stride that is a whole number of periods.
        std::uint8_t pattern[8];
        for (std::size_t i = 0; i < 8; ++i) pattern[i] = src[i % distance];
        const std::size_t stride = 8 - 8 % distance;
        do {
            std::memcpy(dst, pattern, 8);
            dst += stride;
        } while (dst < end);
    }
}

// Exact copy for the last bytes before the capacity.
inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t n) noexcept {
    const std::uint8_t* src = dst - distance;
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace nvk::lzfse::detail
