/*
 * Turns the entropy-coded payload of one block into output bytes. Four decoding tables are built
 * from the header's frequencies, the literals are all decoded into a scratch buffer, and then L,
 * M, D triples take runs from that buffer and copy matches from earlier output. The literal
 * payload comes first and the triples' payload directly after it, each read through its own bit
 * reader. A failure in any step fails the whole block, and out.pos moves only once the triples are
 * through or the output is full.
 */
#include "LZFSEBlock.h"

#include <array>
#include <new>

#include "FSE.h"

namespace nvk::lzfse::detail {
namespace {

template <std::size_t N>
struct ValueCode {
    std::array<std::uint8_t, N> extraBits;
    std::array<std::uint32_t, N> base;
};

// Symbol i stands for the values base[i] .. base[i] + 2^extraBits[i] - 1,
// and the ranges follow each other from 0.
template <std::size_t N>
constexpr ValueCode<N> makeValueCode(const std::array<std::uint8_t, N>& extraBits) {
    ValueCode<N> code{extraBits, {}};
    std::uint32_t next = 0;
    // For the L code, symbols 0 to 15 stand for themselves; symbol 16 then starts at 16 and covers
    // 4 values, 17 starts at 20, 18 at 28 and 19 at 60.
    for (std::size_t i = 0; i < N; ++i) {
        code.base[i] = next;
        next += std::uint32_t{1} << extraBits[i];
    }
    return code;
}

constexpr auto kLCode = makeValueCode<kLSymbols>(
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8});
constexpr auto kMCode = makeValueCode<kMSymbols>(
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11});
constexpr auto kDCode = makeValueCode<kDSymbols>(
    {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
     5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
     11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15});

// The first two checks add the largest extra value of the last symbol to its base, 60 + 255 for L
// and 312 + 2047 for M. The third checks the base alone: 4 * 32767 for the first 60 symbols plus 3
// * 32768.
static_assert(kLCode.base[19] + 255 == 315);
static_assert(kMCode.base[19] + 2047 == kMaxLZFSEMatchLength);
static_assert(kDCode.base[63] == 229372);

// Literals are decoded four at a time, so the buffer holds the count
// rounded up to 4, plus room for the 16-byte literal copies to read past.
constexpr std::size_t kLiteralSlack = 4 + 16;

// Starts uninitialised, so buildTables must succeed before an entry is read.
struct Tables {
    LiteralEntry literal[kLiteralStates];
    ValueEntry l[kLStates];
    ValueEntry m[kMStates];
    ValueEntry d[kDStates];
};

// Stops at the first set of frequencies that is refused, which leaves the later tables unfilled;
// after false, t must not be used.
bool buildTables(const LZFSEBlockHeader& h, Tables& t) {
    return buildLiteralTable(kLiteralStates, kLiteralSymbols, h.literalFreq, t.literal) &&
           buildValueTable(kLStates, kLSymbols, h.lFreq, kLCode.extraBits.data(), kLCode.base.data(), t.l) &&
           buildValueTable(kMStates, kMSymbols, h.mFreq, kMCode.extraBits.data(), kMCode.base.data(), t.m) &&
           buildValueTable(kDStates, kDSymbols, h.dFreq, kDCode.extraBits.data(), kDCode.base.data(), t.d);
}

// Four states take turns on one shared bit stream, state k giving the literals whose index is k
// modulo 4. The order of the four calls is therefore part of the format.
bool decodeLiterals(const LZFSEBlockHeader& h, const std::uint8_t* payload,
                    const LiteralEntry* table, std::uint8_t* literals) {
    FSEBitReader in;
    if (!in.start(payload, payload + h.nLiteralPayloadBytes, h.literalBits)) return false;
    std::uint32_t s0 = h.literalState[0];
    std::uint32_t s1 = h.literalState[1];
    std::uint32_t s2 = h.literalState[2];
    std::uint32_t s3 = h.literalState[3];
    // Four literals take at most 40 bits; a refill leaves at least 56.
    for (std::uint32_t i = 0; i < h.nLiterals; i += 4) {
        // Whole groups are written: 5 literals take two rounds and store 8 bytes.
        if (!in.refill()) return false;
        literals[i + 0] = decodeLiteral(s0, table, in);
        literals[i + 1] = decodeLiteral(s1, table, in);
        literals[i + 2] = decodeLiteral(s2, table, in);
        literals[i + 3] = decodeLiteral(s3, table, in);
    }
    return true;
}

BlockStatus decodeMatches(const LZFSEBlockHeader& h, const std::uint8_t* payload, const Tables& t,
                          const std::uint8_t* literals, const BlockWindow& window, Output& out) {
    FSEBitReader in;
    if (!in.start(payload, payload + h.nLmdPayloadBytes, h.lmdBits)) return BlockStatus::failed;
    std::uint32_t ls = h.lState;
    std::uint32_t ms = h.mState;
    std::uint32_t ds = h.dState;
    const std::uint8_t* lit = literals;
    const std::uint8_t* const litEnd = literals + h.nLiterals;
    std::uint8_t* const begin = out.begin;
    std::uint8_t* const end = out.end;
    std::uint8_t* const limit = window.limit;
    std::uint8_t* pos = out.pos;
    // 0 means that this block has had no distance yet, so a first triple that asks to repeat one
    // fails if it has match bytes.
    std::size_t distance = 0;

    // One L, M, D triple takes at most 14 + 17 + 23 = 54 bits.
    for (std::uint32_t i = 0; i < h.nMatches; ++i) {
        if (!in.refill()) return BlockStatus::failed;
        // The three calls share one reader and must stay in the order L, M, D.
        const std::size_t l = decodeValue(ls, t.l, in);
        const std::size_t m = decodeValue(ms, t.m, in);
        const std::size_t d = decodeValue(ds, t.d, in);
        distance = d != 0 ? d : distance;  // 0 repeats the previous distance
        if (l > static_cast<std::size_t>(litEnd - lit)) return BlockStatus::failed;
        // The triple's own literals are written before its match, so they count as reachable: with
        // 10 bytes of output and l = 3, a distance of 13 is still valid. Without match bytes the
        // distance is not checked.
        if (m != 0 && (distance == 0 || distance > static_cast<std::size_t>(pos - begin) + l)) {
            return BlockStatus::failed;
        }
        const std::size_t room = static_cast<std::size_t>(limit - pos);
        // The first test keeps the result inside the block, the second keeps the overshoot of the
        // fast copies inside the output. Bytes spilled past the block's limit are overwritten by
        // whatever is decoded next.
        if (l + m <= room && l + m + kCopySlack <= static_cast<std::size_t>(end - pos)) {
            copyLiteralsFast(pos, lit, l);
            pos += l;
            lit += l;
            // copyMatchFast copies at least one step and divides by the distance when it is short,
            // so an empty match must not reach it.
            if (m != 0) copyMatchFast(pos, distance, m);
            pos += m;
            continue;
        }
        // Near the capacity or the block's end: exact copies.
        if (l + m > room && !window.cut) return BlockStatus::failed;
        // With room for 10 bytes, l = 6 and m = 9, all 6 literals and 4 match bytes are copied and
        // the block ends as outputFull.
        const std::size_t lCopied = l < room ? l : room;
        std::memcpy(pos, lit, lCopied);
        pos += lCopied;
        lit += lCopied;
        const std::size_t mCopied = m < room - lCopied ? m : room - lCopied;
        copyMatchExact(pos, distance, mCopied);
        pos += mCopied;
        if (l + m > room) {
            out.pos = pos;
            return BlockStatus::outputFull;
        }
    }
    out.pos = pos;
    return BlockStatus::done;
}

}  // namespace

BlockStatus decodeLZFSEBlock(const Block& block, const LZFSEBlockHeader& header, Output& out,
                             std::vector<std::uint8_t>& literals) noexcept {
    Tables tables;
    if (!buildTables(header, tables)) return BlockStatus::failed;
    const std::size_t literalsSize = std::size_t{header.nLiterals} + kLiteralSlack;
    // The scratch only grows, so blocks with fewer literals reuse it without allocating. The
    // function is noexcept, so a failed allocation has to become a status here.
    if (literals.size() < literalsSize) {
        try {
            literals.resize(literalsSize);
        } catch (const std::bad_alloc&) {
            return BlockStatus::failed;
        }
    }
    if (header.nLiterals != 0 &&
        !decodeLiterals(header, block.payload, tables.literal, literals.data())) {
        return BlockStatus::failed;
    }
    const BlockWindow window = blockWindow(out, block.rawSize);
    if (header.nMatches != 0) {
        const BlockStatus status = decodeMatches(header, block.payload + header.nLiteralPayloadBytes,
                                                 tables, literals.data(), window, out);
        if (status != BlockStatus::done) return status;
    }
    // Catches triples that produced less than the raw size, including a header with no triples but
    // a nonzero size.
    return finishBlock(window, block.rawSize, out.pos);
}

}  // namespace nvk::lzfse::detail
