#pragma once
// SeededRandomNumberGenerator: SplitMix64, a deterministic 64-bit generator.
// The same seed gives the same sequence on every platform and build, so a
// value seeded with an identifier makes the same random choices each time.
//
// It satisfies std::uniform_random_bit_generator and works with the
// standard distributions and algorithms; next(upperBound) and
// nextDouble(lower, upper) are fixed algorithms whose outputs do not
// depend on the standard library's distribution implementations.
//
// Not thread-safe: next() advances the state; share one only under a lock.

#include <cstdint>
#include <limits>

namespace nvk {

struct SeededRandomNumberGenerator {
    using result_type = std::uint64_t;

    std::uint64_t state = 0;

    constexpr SeededRandomNumberGenerator() noexcept = default;
    constexpr explicit SeededRandomNumberGenerator(std::uint64_t seed) noexcept : state(seed) {}

    constexpr std::uint64_t next() noexcept {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A uniform value in 0 ..< upperBound (upperBound > 0), without modulo
    // bias (multiply-high with rejection). upperBound 0 gives 0.
    constexpr std::uint64_t next(std::uint64_t upperBound) noexcept {
        if (upperBound == 0) return 0;
        __extension__ using U128 = unsigned __int128;
        U128 m = U128(next()) * upperBound;
        if (static_cast<std::uint64_t>(m) < upperBound) {
            const std::uint64_t threshold = (0 - upperBound) % upperBound;
            while (static_cast<std::uint64_t>(m) < threshold) m = U128(next()) * upperBound;
        }
        return static_cast<std::uint64_t>(m >> 64);
    }

    // A uniform double in lower ..< upper: the high 53 bits of one draw
    // (the low bits of a generator are its weakest), scaled; a result that
    // rounds up to upper is drawn again. An empty or non-finite range gives
    // lower rather than drawing for ever.
    constexpr double nextDouble(double lower, double upper) noexcept {
        if (!(lower < upper) || !(upper - lower < std::numeric_limits<double>::infinity())) return lower;
        for (;;) {
            const double unit = static_cast<double>(next() >> 11) * 0x1p-53;
            const double value = (upper - lower) * unit + lower;
            if (value < upper) return value;
        }
    }

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }
    constexpr result_type operator()() noexcept { return next(); }
};

}  // namespace nvk
