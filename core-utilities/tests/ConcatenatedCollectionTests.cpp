/*
 * Checks that two collections joined by concatenated() behave as one range, with positions,
 * iteration in both directions and standard algorithms running from the first part into the
 * second. Compile-time assertions fix which range categories the joined type offers. The runtime
 * tests cover empty parts, equality and streams that can be read only once.
 */
#include "nvk/ConcatenatedCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <ranges>
#include <sstream>
#include <vector>

namespace nvk {
namespace concatenated_collection_tests {

static_assert(IntIndexCollection<std::vector<int>>);
static_assert(IntIndexCollection<ConcatenatedCollection<std::vector<int>, std::vector<int>>>);
static_assert(std::ranges::random_access_range<ConcatenatedCollection<std::vector<int>, std::vector<int>>>);
static_assert(std::ranges::bidirectional_range<ConcatenatedCollection<std::list<int>, std::vector<int>>>);
// A list offers only bidirectional iterators, and that limits the joined range even though the
// other part is a vector.
static_assert(!std::ranges::random_access_range<ConcatenatedCollection<std::list<int>, std::vector<int>>>);

TEST(ConcatenatedCollectionTests, PositionsSpanBothParts) {
    const auto c = concatenated(std::vector<int>{1, 2}, std::vector<int>{3});
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(c[1], 2);
    // Position 2 equals the length of the first part, so it falls on element 0 of the second.
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(std::vector<int>(c.begin(), c.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::ranges::max(c), 3);
    // A reverse iterator reads the element before its base, so walking backwards has to cross from
    // the start of the second part to the last element of the first.
    std::vector<int> reversed(std::make_reverse_iterator(c.end()), std::make_reverse_iterator(c.begin()));
    EXPECT_EQ(reversed, (std::vector<int>{3, 2, 1}));

    const auto empty = concatenated(std::vector<int>{}, std::vector<int>{});
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(empty.startIndex(), empty.endIndex());

    const auto mixed = concatenated(std::list<int>{}, std::vector<int>{4, 5});
    // With an empty first part, position 0 and begin() must already refer to the second part.
    EXPECT_EQ(mixed[0], 4);
    EXPECT_EQ(std::vector<int>(mixed.begin(), mixed.end()), (std::vector<int>{4, 5}));
}

TEST(ConcatenatedCollectionTests, EqualityComparesParts) {
    const auto a = concatenated(std::vector<int>{1}, std::vector<int>{2, 3});
    const auto b = concatenated(std::vector<int>{1, 2}, std::vector<int>{3});
    // Both hold 1, 2, 3 but are split at different places, which makes them unequal;
    // std::ranges::equal looks at the elements alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, concatenated(std::vector<int>{1}, std::vector<int>{2, 3}));
    EXPECT_TRUE(std::ranges::equal(a, b));
}

TEST(ConcatenatedCollectionTests, SinglePassSequences) {
    std::istringstream none(""), numbers("4 5 6"), more("1 2");
    std::vector<int> out;
    // The first stream yields nothing, so iteration must move on to the second before producing a
    // value. Reading consumes a stream, which is why the next loop uses fresh ones.
    for (int v : concatenated(std::views::istream<int>(none), std::views::istream<int>(numbers))) out.push_back(v);
    EXPECT_EQ(out, (std::vector<int>{4, 5, 6}));

    std::istringstream tail("3");
    out.clear();
    for (int v : concatenated(std::views::istream<int>(more), std::views::istream<int>(tail))) out.push_back(v);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace nvk
