#pragma once
// Finite State Entropy decoding: the decoder tables built from a frequency
// table, and the backward bit reader the LZFSE payloads are read with.
//
// A table of N states (a power of two) gives each symbol as many
// consecutive states as its frequency, in symbol order. A state names the
// symbol to emit and how to reach the next state: read k bits, add a base.
// Every next state is below N by construction, so a table built here can
// be indexed by any state it produces without a check.

#include <cstddef>
#include <cstdint>

#include "ByteLoad.h"

namespace nvk::lzfse::detail {

// Literal decoding entry: bits to read, symbol, next-state base.
struct LiteralEntry {
    std::uint8_t bits;
    std::uint8_t symbol;
    std::uint16_t base;
};

// L, M and D decoding entry: the state bits and the value's extra bits are
// read together (state bits above, value bits below).
struct ValueEntry {
    std::uint8_t totalBits;
    std::uint8_t valueBits;
    std::uint16_t base;
    std::uint32_t valueBase;
};

// Fills `table` (nStates entries) from `freq`. False when the frequencies
// add up to more than nStates. States left over when they add up to less
// (never written by an encoder) decode as symbol 0 and go to state 0.
bool buildLiteralTable(int nStates, int nSymbols, const std::uint16_t* freq,
                       LiteralEntry* table) noexcept;
bool buildValueTable(int nStates, int nSymbols, const std::uint16_t* freq,
                     const std::uint8_t* extraBits, const std::uint32_t* valueBase,
                     ValueEntry* table) noexcept;

// Reads an FSE bit stream backwards, from the end of its payload towards
// its start. The bits still available sit in the low `count_` bits of
// `bits_`, the next ones to read at the top.
//
// A refill reads ahead by up to 7 bytes, and encoders do not pad the start
// of a payload for it: the reader may take up to 8 bytes from before the
// payload (bits a valid stream never uses). Precondition: the 16 bytes
// before the payload are readable; the block header always provides them.
class FSEBitReader {
public:
    // `finalBits` is the block header's bit count in [-7, 0]: 0 when the
    // last 7 bytes are taken first, -n when 8 bytes are and the top n bits
    // of the last one are padding. False when the padding is not zero.
    bool start(const std::uint8_t* payload, const std::uint8_t* end, int finalBits) noexcept {
        begin_ = payload - kReadBehind;
        if (finalBits < -7 || finalBits > 0) return false;
        if (finalBits == 0) {
            bits_ = load(end) >> 8;
            count_ = 56;
            next_ = end - 7;
        } else {
            bits_ = load(end);
            count_ = 64 + finalBits;
            next_ = end - 8;
            if ((bits_ >> count_) != 0) return false;
        }
        return true;
    }

    // Tops the reserve up to 56..63 bits, whole bytes at a time. False
    // when the payload has fewer bytes left than that needs.
    bool refill() noexcept {
        const int bytes = (63 - count_) >> 3;
        if (bytes > next_ - begin_) return false;
        const std::uint64_t word = load(next_);
        next_ -= bytes;
        const int nbits = bytes * 8;
        bits_ = (bits_ << nbits) | ((word >> 8) >> (56 - nbits));
        count_ += nbits;
        return true;
    }

    // Takes the next n bits (0 <= n <= count()).
    std::uint64_t take(int n) noexcept {
        count_ -= n;
        const std::uint64_t value = bits_ >> count_;
        bits_ &= (std::uint64_t{1} << count_) - 1;
        return value;
    }

    int count() const noexcept { return count_; }

private:
    static constexpr std::ptrdiff_t kReadBehind = 8;

    // The 8 bytes that end at `end`.
    static std::uint64_t load(const std::uint8_t* end) noexcept { return load64(end - 8); }

    std::uint64_t bits_ = 0;
    int count_ = 0;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* begin_ = nullptr;
};

inline std::uint8_t decodeLiteral(std::uint32_t& state, const LiteralEntry* table,
                                  FSEBitReader& in) noexcept {
    const LiteralEntry e = table[state];
    state = e.base + static_cast<std::uint32_t>(in.take(e.bits));
    return e.symbol;
}

inline std::uint32_t decodeValue(std::uint32_t& state, const ValueEntry* table,
                                 FSEBitReader& in) noexcept {
    const ValueEntry e = table[state];
    const auto raw = static_cast<std::uint32_t>(in.take(e.totalBits));
    state = e.base + (raw >> e.valueBits);
    return e.valueBase + (raw & ((std::uint32_t{1} << e.valueBits) - 1));
}

}  // namespace nvk::lzfse::detail
