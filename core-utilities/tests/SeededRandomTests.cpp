#include "nvk/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace nvk {
namespace seeded_random_tests {

static_assert(std::uniform_random_bit_generator<SeededRandomNumberGenerator>);

TEST(SeededRandomTests, MatchesSplitMix64ReferenceOutputs) {
    struct Case {
        std::uint64_t seed;
        std::array<std::uint64_t, 3> outputs;
    };
    const Case cases[] = {
        {0, {0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL, 0x06C45D188009454FULL}},
        {1234567, {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL}},
    };
    for (const auto& c : cases) {
        SeededRandomNumberGenerator generator(c.seed);
        for (auto expected : c.outputs) EXPECT_EQ(generator.next(), expected) << "seed " << c.seed;
    }
}

TEST(SeededRandomTests, SameSeedSameSequenceAndOneBitChangesEverything) {
    SeededRandomNumberGenerator a(42), b(42), c(42 ^ 1);
    int matchingBits = 0;
    for (int i = 0; i < 64; ++i) {
        const auto x = a.next();
        EXPECT_EQ(x, b.next());
        matchingBits += 64 - std::popcount(x ^ c.next());
    }
    // Unrelated streams agree on about half of their bits.
    EXPECT_GT(matchingBits, 64 * 64 * 4 / 10);
    EXPECT_LT(matchingBits, 64 * 64 * 6 / 10);
}

TEST(SeededRandomTests, BoundedValuesStayInRangeAndAreReproducible) {
    SeededRandomNumberGenerator a(7), b(7);
    std::array<int, 6> seen{};
    for (int i = 0; i < 600; ++i) {
        const auto v = a.next(6);
        ASSERT_LT(v, 6u);
        EXPECT_EQ(v, b.next(6));
        ++seen[v];
    }
    for (int count : seen) EXPECT_GT(count, 50);
    EXPECT_EQ(a.next(0), 0u);
    EXPECT_EQ(a.next(1), 0u);

    for (int i = 0; i < 1000; ++i) {
        const double d = a.nextDouble(-2, 3);
        EXPECT_GE(d, -2);
        EXPECT_LT(d, 3);
    }
}

TEST(SeededRandomTests, DoublesUseTheHighBitsAndRedrawAtTheBound) {
    // SplitMix64 from seed 0 yields 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4,
    // 0x06c45d188009454f: the first draw's high 53 bits are 0.8833... of
    // the unit interval (its low 53 bits would be 0.0205...).
    SeededRandomNumberGenerator unit(0);
    EXPECT_DOUBLE_EQ(unit.nextDouble(0, 1), 0.8833108082136426);
    SeededRandomNumberGenerator scaled(0);
    EXPECT_DOUBLE_EQ(scaled.nextDouble(-5, 5), 3.8331080821364267);

    // Over a range one ulp wide, a unit above one half rounds up to the
    // bound: the first draw is thrown away and the second (0.43...) kept.
    SeededRandomNumberGenerator narrow(0);
    EXPECT_EQ(narrow.nextDouble(1.0, std::nextafter(1.0, 2.0)), 1.0);
    EXPECT_EQ(narrow.next(), 0x06c45d188009454fu);

    SeededRandomNumberGenerator empty(0);
    EXPECT_EQ(empty.nextDouble(2, 2), 2);
    EXPECT_EQ(empty.next(), 0xe220a8397b1dcdafu);  // nothing drawn
}

TEST(SeededRandomTests, WorksWithStandardAlgorithms) {
    std::vector<int> x{1, 2, 3, 4, 5, 6, 7, 8}, y = x;
    SeededRandomNumberGenerator a(99), b(99);
    std::shuffle(x.begin(), x.end(), a);
    std::shuffle(y.begin(), y.end(), b);
    EXPECT_EQ(x, y);
    EXPECT_TRUE(std::is_permutation(x.begin(), x.end(), y.begin()));
}

}  // namespace seeded_random_tests
}  // namespace nvk
