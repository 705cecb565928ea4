#pragma once
// Block framing: the magics, the LZFSE block header in its unpacked form,
// and the reader that validates a block's header and checks that the
// whole block is present.

#include <cstddef>
#include <cstdint>

namespace nvk::lzfse::detail {

inline constexpr std::uint32_t kEndOfStreamMagic = 0x24787662;  // "bvx$"
inline constexpr std::uint32_t kStoredMagic = 0x2d787662;       // "bvx-"
inline constexpr std::uint32_t kLZVNMagic = 0x6e787662;         // "bvxn"
inline constexpr std::uint32_t kLZFSEV1Magic = 0x31787662;      // "bvx1"
inline constexpr std::uint32_t kLZFSEV2Magic = 0x32787662;      // "bvx2"

inline constexpr int kLiteralStates = 1024;
inline constexpr int kLStates = 64;
inline constexpr int kMStates = 64;
inline constexpr int kDStates = 256;
inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLSymbols = 20;
inline constexpr int kMSymbols = 20;
inline constexpr int kDSymbols = 64;

// Limits on a block's counts. The v2 fields are 20 bits wide; v1 headers
// are held to the same so a literal buffer never exceeds about 1 MiB.
// (Encoders write at most 40000 literals and 10000 matches per block.)
inline constexpr std::uint32_t kMaxLiterals = (1u << 20) - 1;
inline constexpr std::uint32_t kMaxMatches = (1u << 20) - 1;

// The largest output one input element can describe: an LZFSE match
// (M symbol 19: base 312, 11 extra bits), and an LZVN payload byte (the
// large-match opcode: 2 bytes for up to 271 bytes).
inline constexpr std::uint64_t kMaxLZFSEMatchLength = 312 + 2047;
inline constexpr std::uint64_t kMaxLZVNBytesPerPayloadByte = 136;

inline constexpr std::size_t kLZFSEV1HeaderSize = 772;
inline constexpr std::size_t kLZFSEV2FixedHeaderSize = 32;

struct LZFSEBlockHeader {
    std::uint32_t nLiterals = 0;
    std::uint32_t nMatches = 0;
    std::uint32_t nLiteralPayloadBytes = 0;
    std::uint32_t nLmdPayloadBytes = 0;
    int literalBits = 0;  // final-byte bit count of each stream, in [-7, 0]
    int lmdBits = 0;
    std::uint16_t literalState[4] = {};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    // In stream order: the v2 frequency code fills them one after another.
    std::uint16_t lFreq[kLSymbols] = {};
    std::uint16_t mFreq[kMSymbols] = {};
    std::uint16_t dFreq[kDSymbols] = {};
    std::uint16_t literalFreq[kLiteralSymbols] = {};
};

enum class BlockKind { endOfStream, stored, lzvn, lzfse };

struct Block {
    BlockKind kind = BlockKind::endOfStream;
    std::uint32_t rawSize = 0;
    // Stored bytes, LZVN opcodes, or LZFSE literal payload followed by the
    // L/M/D payload.
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
    // Header plus payload: the next block starts this far from this one.
    std::size_t size = 0;
};

// Reads the block at `p`. False when the magic is unknown, a header field
// is out of range, or the block does not fit before `end`. Fills `lzfse`
// for LZFSE blocks only.
bool readBlock(const std::uint8_t* p, const std::uint8_t* end, Block& block,
               LZFSEBlockHeader& lzfse) noexcept;

// The most bytes a block's payload can produce, whatever its raw size says.
std::uint64_t maxBlockOutput(const Block& block, const LZFSEBlockHeader& lzfse) noexcept;

}  // namespace nvk::lzfse::detail
