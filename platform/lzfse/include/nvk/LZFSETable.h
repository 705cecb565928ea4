#pragma once
// The compressed string table file: an 8-byte little-endian signed
// decompressed size S, then a raw LZFSE stream (see LZFSEDecoder.h).
//
// Decoding gives the first n bytes the stream produces, n <= S: the output
// is cut at S when the stream holds more, and is empty when the stream is
// malformed (unless the cut comes before the fault) or produces nothing.
// A file shorter than 8 bytes supplies its bytes zero-padded as S.
//
// Bounds on S, checked before anything is allocated:
// - S < 0 or S > kMaxTableSize (256 MiB, far above any string table) is
//   rejected: the result is empty.
// - The allocation is min(S, what the stream's block headers allow it to
//   produce), found by walking the headers (scanStream). A fixed expansion
//   factor per input byte would not be a sound bound for LZFSE: a 2359-byte
//   match may take 11 bits of payload, and with single-symbol tables a
//   (literal run, match) pair takes no bits at all, so a block's output is
//   bounded by its counts, not its size. An oversized S is therefore bounded
//   by the sizes the blocks declare, each clamped to what the block can
//   produce at most (stored: its bytes; LZVN: 136 bytes per payload byte;
//   LZFSE: its literal count plus 2359 bytes per match). The result is the
//   same as decoding into S bytes; only the memory differs.
//
// The buffer is allocated without being filled: a decode that fails early
// leaves the rest of the allocation untouched, so it never becomes resident.
//
// Cost: one header walk (microseconds), one allocation, one decode.

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <span>
#include <vector>

namespace nvk::lzfse {

inline constexpr std::int64_t kMaxTableSize = std::int64_t{256} << 20;

// An allocator whose resize() leaves new elements uninitialised, so that a
// large output buffer costs address space, not memory, until it is written.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                            std::forward<Args>(args)...);
    }
};

using TableBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The size word S of a table file (zero-padded when the file is shorter).
std::int64_t tableSizeWord(std::span<const std::uint8_t> file) noexcept;

// The decoded table, or empty on any failure. Never throws; a failed
// allocation is a failure.
TableBytes decodeTable(std::span<const std::uint8_t> file) noexcept;

}  // namespace nvk::lzfse
