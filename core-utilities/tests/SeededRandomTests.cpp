#include "nvk/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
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

TEST(SeededRandomTests, WorksWithStandardAlgorithms) {
    std::vector<int> x{1, 2, 3, 4, 5, 6, 7, 8}, y = x;
    SeededRandomNumberGenerator a(99), b(99);
    std::shuffle(x.begin(), x.end(), a);
    std::shuffle(y.begin(), y.end(), b);
    EXPECT_EQ(x, y);
    EXPECT_TRUE(std::is_permutation(x.begin(), x.end(), y.begin()));
}

}  // namespace
}  // namespace nvk
