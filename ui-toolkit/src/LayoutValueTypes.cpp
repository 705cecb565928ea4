/*
 * Hashes proposed layout sizes, whose dimensions may be absent, by feeding tagged bytes into one
 * running hash.
 */
#include "nvk/LayoutValueTypes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nvk {

namespace {
// FNV-1a over the bytes fed, in order.
struct ProposalHasher {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void byte(std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    void dimension(std::optional<double> v) {
        // The tag byte separates absent from zero: an absent dimension feeds a single 0, while 0.0
        // feeds a 1 and then eight zeros.
        if (!v) return byte(0);
        byte(1);
        // -0.0 equals 0.0 but has different bits, and NaN has many bit patterns, so each is
        // reduced to one form first.
        const double canonical = std::isnan(*v) ? std::numeric_limits<double>::quiet_NaN() : (*v == 0 ? 0.0 : *v);
        std::uint64_t bits = std::bit_cast<std::uint64_t>(canonical);
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
};
}  // namespace

std::size_t ProposedDimensionHash::operator()(std::optional<double> v) const noexcept {
    ProposalHasher hasher;
    hasher.dimension(v);
    return static_cast<std::size_t>(hasher.h);
}

std::size_t HashableProposedSize::hashValue() const {
    ProposalHasher hasher;
    hasher.dimension(width);
    hasher.dimension(height);
    return static_cast<std::size_t>(hasher.h);
}

}  // namespace nvk
