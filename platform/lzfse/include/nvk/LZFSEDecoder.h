#pragma once
// LZFSE stream decoder: the stand-in for the platform compression library's
// one-shot buffer decode with the LZFSE algorithm.
//
// Stream format. A stream is a sequence of blocks, each opened by a 4-byte
// magic; all integers are little-endian.
//   "bvx$"  end of stream; nothing after it is read.
//   "bvx-"  stored block: u32 raw size N, then N bytes copied as they are.
//   "bvxn"  LZVN block: u32 raw size, u32 payload size, then an LZVN opcode
//           stream (literal runs, matches with small/medium/large/previous
//           distances, nops) closed by the end-of-stream opcode.
//   "bvx1"  LZFSE block, 772-byte header with the counts, the final FSE
//           states and the four frequency tables as plain u16 arrays.
//   "bvx2"  LZFSE block, the same fields bit-packed into three u64 words
//           plus a variable-length code for the 360 frequencies.
// An LZFSE block holds two FSE-coded bit streams that are read backwards:
// the literals (four interleaved states over 256 symbols, 1024 states) and
// the (L, M, D) triples (literal run, match length, match distance; 20, 20
// and 64 symbols with extra bits; a zero D repeats the previous distance).
// Matches may reach back into earlier blocks of the same stream.
//
// Contract.
// - Never reads outside `src` and never writes outside `dst`, whatever the
//   input: every length, count, distance, table, state and bit read is
//   checked before it is used.
// - Writes at most dst.size() bytes. When the stream would produce more,
//   the output is cut there and the decode reports `outputFull`; what lies
//   past the cut is not examined.
// - A block must be present whole in `src`, and its output must match its
//   announced raw size; anything else is `failed`. Bytes already written
//   before a failure are left in `dst` but are not reported.
// - No allocation per symbol: one literal buffer per LZFSE block (at most
//   about 1 MiB for a hostile header, 40 KiB for real streams) and the FSE
//   tables on the stack (about 7 KiB).
// - Thread-safe: no shared state. Cost is linear in input and output.

#include <cstddef>
#include <cstdint>
#include <span>

namespace nvk::lzfse {

enum class DecodeStatus {
    finished,    // the end-of-stream block was reached
    outputFull,  // dst filled up before the end of the stream
    failed,      // malformed or truncated stream
};

struct DecodeResult {
    std::size_t bytesWritten = 0;  // 0 when `failed`
    DecodeStatus status = DecodeStatus::failed;
};

DecodeResult decode(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) noexcept;

// The platform's buffer decode: the number of bytes written, which is the
// capacity when the output was cut there, or 0 on failure. An empty
// stream's output is also 0 bytes.
std::size_t decodeBuffer(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src,
                         std::size_t srcSize) noexcept;

// What the block headers of a stream allow it to produce, found by walking
// the headers without decoding any payload (cost: one pass over the
// headers, a few microseconds per block).
struct StreamExtent {
    // An upper bound of the decoded size: the sum of the blocks' raw sizes,
    // each clamped to what its payload can produce at most (stored: its
    // size; LZVN: 136 bytes per payload byte; LZFSE: its literal count plus
    // 2359 bytes per match).
    std::uint64_t maxDecodedSize = 0;
    // True when the walk reached "bvx$"; false when it stopped at a malformed
    // or truncated block, which `decode` rejects unless the output is cut
    // before it.
    bool complete = false;
};

StreamExtent scanStream(std::span<const std::uint8_t> src) noexcept;

}  // namespace nvk::lzfse
