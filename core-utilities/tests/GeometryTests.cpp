/*
 * Checks that points, sizes and rectangles work as hash keys: equal values hash alike, and the
 * order of the fields counts.
 */
#include "nvk/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace nvk {
namespace geometry_tests {

TEST(GeometryTests, SignedZerosAreEqualAndHashAlike) {
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash of the raw bits would break
    // the rule for keys.
    const HashableRect a{{0.0, -0.0}, {-0.0, 0.0}};
    const HashableRect b{{-0.0, 0.0}, {0.0, -0.0}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<HashableRect>{}(a), std::hash<HashableRect>{}(b));
    EXPECT_EQ(std::hash<HashablePoint>{}({0.0, 1.0}), std::hash<HashablePoint>{}({-0.0, 1.0}));
    EXPECT_EQ(std::hash<HashableSize>{}({2.0, -0.0}), std::hash<HashableSize>{}({2.0, 0.0}));
}

TEST(GeometryTests, NaNIsUnequalToItself) {
    const HashablePoint p{std::nan(""), 1};
    EXPECT_NE(p, p);
}

TEST(GeometryTests, FieldOrderMattersForHashAndKeys) {
    // The repeated {1, 2} is dropped while {2, 1} stays, which leaves two.
    std::unordered_set<HashableSize> sizes{{1, 2}, {2, 1}, {1, 2}};
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_NE(std::hash<HashablePoint>{}({1, 2}), std::hash<HashablePoint>{}({2, 1}));
    EXPECT_NE((HashableRect{{0, 0}, {1, 2}}), (HashableRect{{1, 2}, {0, 0}}));
}

}  // namespace
}  // namespace nvk
