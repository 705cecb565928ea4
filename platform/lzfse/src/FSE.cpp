#include "FSE.h"

namespace nvk::lzfse::detail {
namespace {

int leadingZeros(unsigned v) { return __builtin_clz(v); }

// The shared part of both tables: for the j-th state (0-based) of a symbol
// with frequency f, how many bits the next-state read takes and the base
// it is added to. With k the shift that puts f << k in [N, 2N), the first
// j0 states read k bits and the rest k - 1, so the f states together cover
// the N next states exactly once.
struct Transition {
    int bits;
    int base;
};

Transition transition(int nStates, int f, int j) {
    const int k = leadingZeros(static_cast<unsigned>(f)) - leadingZeros(static_cast<unsigned>(nStates));
    const int j0 = ((2 * nStates) >> k) - f;
    if (j < j0) return {k, ((f + j) << k) - nStates};
    return {k - 1, (j - j0) << (k - 1)};
}

bool sumFits(int nStates, int nSymbols, const std::uint16_t* freq) {
    int sum = 0;
    for (int i = 0; i < nSymbols; ++i) sum += freq[i];
    return sum <= nStates;
}

}  // namespace

bool buildLiteralTable(int nStates, int nSymbols, const std::uint16_t* freq,
                       LiteralEntry* table) noexcept {
    if (!sumFits(nStates, nSymbols, freq)) return false;
    int state = 0;
    for (int symbol = 0; symbol < nSymbols; ++symbol) {
        const int f = freq[symbol];
        for (int j = 0; j < f; ++j) {
            const Transition t = transition(nStates, f, j);
            table[state++] = {static_cast<std::uint8_t>(t.bits), static_cast<std::uint8_t>(symbol),
                              static_cast<std::uint16_t>(t.base)};
        }
    }
    for (; state < nStates; ++state) table[state] = {0, 0, 0};
    return true;
}

bool buildValueTable(int nStates, int nSymbols, const std::uint16_t* freq,
                     const std::uint8_t* extraBits, const std::uint32_t* valueBase,
                     ValueEntry* table) noexcept {
    if (!sumFits(nStates, nSymbols, freq)) return false;
    int state = 0;
    for (int symbol = 0; symbol < nSymbols; ++symbol) {
        const int f = freq[symbol];
        for (int j = 0; j < f; ++j) {
            const Transition t = transition(nStates, f, j);
            table[state++] = {static_cast<std::uint8_t>(t.bits + extraBits[symbol]), extraBits[symbol],
                              static_cast<std::uint16_t>(t.base), valueBase[symbol]};
        }
    }
    for (; state < nStates; ++state) table[state] = {0, 0, 0, 0};
    return true;
}

}  // namespace nvk::lzfse::detail
