#include "Block.h"

#include <cstring>

#include "ByteLoad.h"

namespace nvk::lzfse::detail {
namespace {

std::uint64_t field(std::uint64_t word, int offset, int width) {
    return (word >> offset) & ((std::uint64_t{1} << width) - 1);
}

// One frequency of the v2 header, read from the low bits of `bits`
// (least significant bit first). A prefix-free code of 2, 3, 5, 8 or 14
// bits: 0x -> 0..1, 01x (read as ..x01) -> 2..3, ..xx011 -> 4..7,
// ..xxxx0111 -> 8..23, ..(10 bits)1111 -> 24..1047.
struct Frequency {
    int length;
    std::uint32_t value;
};

Frequency readFrequency(std::uint32_t bits) {
    if ((bits & 1) == 0) return {2, (bits >> 1) & 1};
    if ((bits & 3) == 1) return {3, 2 + ((bits >> 2) & 1)};
    if ((bits & 7) == 3) return {5, 4 + ((bits >> 3) & 3)};
    if ((bits & 15) == 7) return {8, 8 + ((bits >> 4) & 15)};
    return {14, 24 + ((bits >> 4) & 1023)};
}

// The 360 frequencies, which must use up [p, end) exactly.
bool readFrequencies(const std::uint8_t* p, const std::uint8_t* end, LZFSEBlockHeader& h) {
    std::uint16_t* const tables[] = {h.lFreq, h.mFreq, h.dFreq, h.literalFreq};
    const int sizes[] = {kLSymbols, kMSymbols, kDSymbols, kLiteralSymbols};
    std::uint32_t bits = 0;
    int count = 0;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < sizes[t]; ++i) {
            while (p < end && count <= 24) {
                bits |= std::uint32_t{*p++} << count;
                count += 8;
            }
            const Frequency f = readFrequency(bits);
            if (f.length > count) return false;
            tables[t][i] = static_cast<std::uint16_t>(f.value);
            bits >>= f.length;
            count -= f.length;
        }
    }
    return p == end && count < 8;
}

bool statesInRange(const LZFSEBlockHeader& h) {
    for (const std::uint16_t s : h.literalState) {
        if (s >= kLiteralStates) return false;
    }
    return h.lState < kLStates && h.mState < kMStates && h.dState < kDStates &&
           h.literalBits >= -7 && h.literalBits <= 0 && h.lmdBits >= -7 && h.lmdBits <= 0 &&
           h.nLiterals <= kMaxLiterals && h.nMatches <= kMaxMatches;
}

bool readV1Header(const std::uint8_t* p, LZFSEBlockHeader& h) {
    h.nLiterals = load32(p + 12);
    h.nMatches = load32(p + 16);
    h.nLiteralPayloadBytes = load32(p + 20);
    h.nLmdPayloadBytes = load32(p + 24);
    h.literalBits = static_cast<std::int32_t>(load32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[i] = load16(p + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(load32(p + 40));
    h.lState = load16(p + 44);
    h.mState = load16(p + 46);
    h.dState = load16(p + 48);
    std::memcpy(h.lFreq, p + 50, sizeof h.lFreq);
    std::memcpy(h.mFreq, p + 90, sizeof h.mFreq);
    std::memcpy(h.dFreq, p + 130, sizeof h.dFreq);
    std::memcpy(h.literalFreq, p + 258, sizeof h.literalFreq);
    return statesInRange(h);
}

bool readV2Header(const std::uint8_t* p, std::size_t headerSize, LZFSEBlockHeader& h) {
    const std::uint64_t w0 = load64(p + 8);
    const std::uint64_t w1 = load64(p + 16);
    h.nLiterals = static_cast<std::uint32_t>(field(w0, 0, 20));
    h.nLiteralPayloadBytes = static_cast<std::uint32_t>(field(w0, 20, 20));
    h.nMatches = static_cast<std::uint32_t>(field(w0, 40, 20));
    h.literalBits = static_cast<int>(field(w0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>(field(w1, 10 * i, 10));
    h.nLmdPayloadBytes = static_cast<std::uint32_t>(field(w1, 40, 20));
    h.lmdBits = static_cast<int>(field(w1, 60, 3)) - 7;
    const std::uint64_t w2 = load64(p + 24);
    h.lState = static_cast<std::uint16_t>(field(w2, 32, 10));
    h.mState = static_cast<std::uint16_t>(field(w2, 42, 10));
    h.dState = static_cast<std::uint16_t>(field(w2, 52, 10));
    return statesInRange(h) && readFrequencies(p + kLZFSEV2FixedHeaderSize, p + headerSize, h);
}

// What a block's counts and L/M/D payload bits can produce at most. A value
// needs extra payload bits beyond 15: L symbols 16..19 reach 315 with 8
// extra bits, M symbols 16..19 reach 2359 with 11. With single-symbol
// tables a triple may cost no bits at all and still give L = M = 15, so the
// counts give 15 + 15 bytes per triple, and every payload bit adds at most
// what the most productive symbol adds per extra bit: (315 - 15) / 8 for a
// literal run, (2359 - 15) / 11 for a match. Literal runs are further
// capped by the block's literal count. Both terms are charged the whole bit
// budget, which keeps the bound simple and still far below the counts alone.
std::uint64_t maxLZFSEOutput(const LZFSEBlockHeader& h) {
    const std::uint64_t bits = std::uint64_t{h.nLmdPayloadBytes} * 8;
    const std::uint64_t triples = h.nMatches;
    const std::uint64_t literalRuns = triples * 15 + (bits * 300 + 7) / 8;
    const std::uint64_t literals = literalRuns < h.nLiterals ? literalRuns : h.nLiterals;
    const std::uint64_t matches = triples * 15 + (bits * 2344 + 10) / 11;
    const std::uint64_t byCounts = h.nLiterals + triples * kMaxLZFSEMatchLength;
    const std::uint64_t byBits = literals + matches;
    return byBits < byCounts ? byBits : byCounts;
}

}  // namespace

bool readBlock(const std::uint8_t* p, const std::uint8_t* end, Block& block,
               LZFSEBlockHeader& lzfse) noexcept {
    const auto available = static_cast<std::size_t>(end - p);
    if (available < 4) return false;
    const std::uint32_t magic = load32(p);
    if (magic == kEndOfStreamMagic) {
        block = {BlockKind::endOfStream, 0, p + 4, 0, 4};
        return true;
    }
    if (available < 8) return false;
    const std::uint32_t rawSize = load32(p + 4);
    switch (magic) {
    case kStoredMagic:
        if (available - 8 < rawSize) return false;
        block = {BlockKind::stored, rawSize, p + 8, rawSize, 8 + std::size_t{rawSize}};
        return true;
    case kLZVNMagic: {
        if (available < 12) return false;
        const std::uint32_t payloadSize = load32(p + 8);
        if (available - 12 < payloadSize) return false;
        block = {BlockKind::lzvn, rawSize, p + 12, payloadSize, 12 + std::size_t{payloadSize}};
        return true;
    }
    case kLZFSEV1Magic:
    case kLZFSEV2Magic: {
        std::size_t headerSize = kLZFSEV1HeaderSize;
        if (magic == kLZFSEV2Magic) {
            if (available < kLZFSEV2FixedHeaderSize) return false;
            headerSize = static_cast<std::uint32_t>(load64(p + 24));
            if (headerSize < kLZFSEV2FixedHeaderSize || headerSize > available) return false;
            if (!readV2Header(p, headerSize, lzfse)) return false;
        } else {
            if (available < headerSize || !readV1Header(p, lzfse)) return false;
        }
        const std::size_t payloadSize =
            std::size_t{lzfse.nLiteralPayloadBytes} + lzfse.nLmdPayloadBytes;
        if (available - headerSize < payloadSize) return false;
        block = {BlockKind::lzfse, rawSize, p + headerSize, payloadSize, headerSize + payloadSize};
        return true;
    }
    default:
        return false;
    }
}

std::uint64_t maxBlockOutput(const Block& block, const LZFSEBlockHeader& lzfse) noexcept {
    std::uint64_t most = 0;
    switch (block.kind) {
    case BlockKind::endOfStream: return 0;
    case BlockKind::stored: return block.rawSize;
    case BlockKind::lzvn: most = block.payloadSize * kMaxLZVNBytesPerPayloadByte; break;
    case BlockKind::lzfse: most = maxLZFSEOutput(lzfse); break;
    }
    return most < block.rawSize ? most : block.rawSize;
}

}  // namespace nvk::lzfse::detail
