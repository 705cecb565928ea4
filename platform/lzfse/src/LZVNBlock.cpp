/*
 * Decodes a block of byte-aligned opcodes, each carrying literals, a match, both or neither,
 * directly from the payload into the output. A table computed at compile time maps the first byte
 * to an opcode kind, the switch extracts L, M and D, and one shared path below it checks them and
 * copies. The loop ends at the end-of-stream opcode, when the output is full, or at the first
 * opcode that is malformed.
 */
#include "LZVNBlock.h"

#include <array>
#include <cstring>

namespace nvk::lzfse::detail {
namespace {

// Opcode kinds by first byte. L is a literal count (the literal bytes follow
// the opcode), M a match length, D a match distance; "previous" reuses the
// last match's distance.
enum class Op : std::uint8_t {
    smallDistance,     // LLMMMDDD DDDDDDDD: L 0-3, M 3-10, D 11 bits
    mediumDistance,    // 101LLMMM DDDDDDMM DDDDDDDD: L 0-3, M 3-34, D 14 bits
    largeDistance,     // LLMMM111 then D as u16: L 0-3, M 3-10
    previousDistance,  // LLMMM110: L 1-3, M 3-10
    smallMatch,        // 1111MMMM: M 1-15, previous distance
    largeMatch,        // 11110000 MMMMMMMM: M 16-271, previous distance
    smallLiteral,      // 1110LLLL: L 1-15
    largeLiteral,      // 11100000 LLLLLLLL: L 16-271
    nop,
    endOfStream,       // 00000110, then 7 bytes of padding
    undefined,
};

// The order of the tests matters. Ranges told apart by their high bits go first, because their low
// three bits are data: 0xA7 is a medium distance although it ends in 111 like a large one.
constexpr Op classify(unsigned op) {
    if (op == 0xF0) return Op::largeMatch;
    if (op > 0xF0) return Op::smallMatch;
    if (op == 0xE0) return Op::largeLiteral;
    if (op > 0xE0) return Op::smallLiteral;
    if ((op >= 0x70 && op < 0x80) || (op >= 0xD0 && op < 0xE0)) return Op::undefined;
    if (op >= 0xA0 && op < 0xC0) return Op::mediumDistance;
    if ((op & 7) == 7) return Op::largeDistance;
    if ((op & 7) == 6) {
        // From 0x40 up L is at least 1. The same pattern with L = 0 would be a small match with
        // extra cost, and those codes hold the end of stream, the nops and undefined values.
        if (op >= 0x40) return Op::previousDistance;
        if (op == 0x06) return Op::endOfStream;
        if (op == 0x0E || op == 0x16) return Op::nop;
        return Op::undefined;
    }
    return Op::smallDistance;
}

constexpr std::array<Op, 256> makeOpTable() {
    std::array<Op, 256> table{};
    for (unsigned op = 0; op < 256; ++op) table[op] = classify(op);
    return table;
}

constexpr std::array<Op, 256> kOps = makeOpTable();

constexpr std::size_t kEndOfStreamSize = 8;

}  // namespace

BlockStatus decodeLZVNBlock(const Block& block, Output& out) noexcept {
    const std::uint8_t* p = block.payload;
    const std::uint8_t* const pEnd = p + block.payloadSize;
    const BlockWindow window = blockWindow(out, block.rawSize);
    std::uint8_t* const begin = out.begin;
    std::uint8_t* const end = out.end;
    std::uint8_t* const limit = window.limit;
    std::uint8_t* pos = out.pos;
    // Starts at 0 for each block: a match may reach into earlier blocks' output, but their last
    // distance is not carried over.
    std::size_t distance = 0;

    for (;;) {
        const auto available = static_cast<std::size_t>(pEnd - p);
        if (available == 0) return BlockStatus::failed;  // no end-of-stream opcode
        const unsigned op = p[0];
        std::size_t opSize = 1;
        std::size_t l = 0;
        std::size_t m = 0;
        // Kinds that carry no distance leave this as it is and so reuse the last match's.
        std::size_t d = distance;
        switch (kOps[op]) {
        case Op::smallDistance:
            if (available < 2) return BlockStatus::failed;
            opSize = 2;
            // Bytes 0x48 0x04 give L = 1, M = 1 + 3 = 4 and D = 4.
            l = op >> 6;
            m = ((op >> 3) & 7) + 3;
            d = ((op & 7) << 8) | p[1];
            break;
        case Op::mediumDistance:
            if (available < 3) return BlockStatus::failed;
            opSize = 3;
            // Bytes 0xA0 0x2A 0x00 give L = 0, M = 2 + 3 = 5 from the low two bits of the second
            // byte, and D = 10 from its upper six.
            l = (op >> 3) & 3;
            m = (((op & 7) << 2) | (p[1] & 3)) + 3;
            d = (p[1] >> 2) | (std::size_t{p[2]} << 6);
            break;
        case Op::largeDistance:
            if (available < 3) return BlockStatus::failed;
            opSize = 3;
            l = op >> 6;
            m = ((op >> 3) & 7) + 3;
            d = p[1] | (std::size_t{p[2]} << 8);
            break;
        case Op::previousDistance:
            l = op >> 6;
            m = ((op >> 3) & 7) + 3;
            break;
        case Op::smallMatch:
            m = op & 15;
            break;
        case Op::largeMatch:
            if (available < 2) return BlockStatus::failed;
            opSize = 2;
            m = std::size_t{p[1]} + 16;
            break;
        case Op::smallLiteral:
            l = op & 15;
            break;
        case Op::largeLiteral:
            if (available < 2) return BlockStatus::failed;
            opSize = 2;
            l = std::size_t{p[1]} + 16;
            break;
        case Op::nop:
            // Here `continue` goes to the next round of the outer loop and skips the checks and
            // copies below.
            ++p;
            continue;
        case Op::endOfStream:
            if (available < kEndOfStreamSize) return BlockStatus::failed;
            // Stored before finishBlock decides, since the caller needs the position for done and
            // outputFull alike.
            out.pos = pos;
            return finishBlock(window, block.rawSize, pos);
        case Op::undefined:
            return BlockStatus::failed;
        }
        // The cases above have made sure that opSize fits, so this subtraction cannot wrap.
        if (available - opSize < l) return BlockStatus::failed;
        const std::uint8_t* const lit = p + opSize;
        p = lit + l;
        if (m != 0) {
            if (d == 0 || d > static_cast<std::size_t>(pos - begin) + l) return BlockStatus::failed;
            // Updated only by a checked match, so literal-only opcodes in between leave the
            // previous distance in place.
            distance = d;
        }

        const std::size_t room = static_cast<std::size_t>(limit - pos);
        if (l + m <= room && l + m + kCopySlack <= static_cast<std::size_t>(end - pos)) {
            // The fast copy reads in 16-byte steps, even for l = 0, and the payload has no padding
            // behind it. Near its end the literals are therefore copied exactly.
            if (static_cast<std::size_t>(pEnd - lit) >= l + 16) {
                copyLiteralsFast(pos, lit, l);
            } else {
                std::memcpy(pos, lit, l);
            }
            pos += l;
            if (m != 0) copyMatchFast(pos, distance, m);
            pos += m;
            continue;
        }
        if (l + m > room && !window.cut) return BlockStatus::failed;
        // With room for 5 bytes, L = 2 and M = 20, both literals and 3 match bytes are copied
        // before outputFull is returned.
        const std::size_t lCopied = l < room ? l : room;
        std::memcpy(pos, lit, lCopied);
        pos += lCopied;
        const std::size_t mCopied = m < room - lCopied ? m : room - lCopied;
        // The distance can still be 0 here for a literal-only opcode; then mCopied is 0 and the
        // loop does nothing.
        copyMatchExact(pos, distance, mCopied);
        pos += mCopied;
        if (l + m > room) {
            out.pos = pos;
            return BlockStatus::outputFull;
        }
    }
}

}  // namespace nvk::lzfse::detail
