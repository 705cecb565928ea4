/*
 * Checks linear interpolation, its inverse, and a clamp that lets a value pass its range with
 * growing resistance. Interpolation is not limited to the range, so factors outside 0 to 1
 * extrapolate in both directions. The clamp is tested by fixed cases and then by its shape: steady
 * growth, a ceiling, and the slope at the bound.
 */
#include "nvk/NumericHelpers.h"

#include <gtest/gtest.h>

namespace nvk {
namespace numeric_helpers_tests {

TEST(NumericHelpersTests, LerpAndInverse) {
    EXPECT_DOUBLE_EQ(lerp(0.5, ClosedRange<double>{0, 10}), 5);
    EXPECT_DOUBLE_EQ(lerp(1.5, ClosedRange<double>{0, 10}), 15);  // extrapolates
    EXPECT_DOUBLE_EQ(lerp(0.25, 4.0, 8.0), 5);
    EXPECT_FLOAT_EQ(lerp(0.5f, -2.0f, 2.0f), 0);
    EXPECT_DOUBLE_EQ(inverseLerp(15.0, ClosedRange<double>{0, 10}), 1.5);
    // A range of zero width gives 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(inverseLerp(7.0, ClosedRange<double>{5, 5}), 0);
    EXPECT_DOUBLE_EQ(inverseLerp(lerp(0.3, ClosedRange<double>{-4, 6}), ClosedRange<double>{-4, 6}), 0.3);
}

TEST(NumericHelpersTests, RubberBandClamp) {
    struct Case {
        CGFloat value, lower, upper, dimension, coefficient, expected;
    };
    const Case cases[] = {
        {5, 0, 10, 30, 0.55, 5},          // inside: unchanged
        {10, 0, 10, 30, 0.55, 10},        // on the bound
        {15, 0, 10, 0, 0.55, 10},         // no dimension: hard clamp
        {-3, 0, 10, 30, 0, 0},            // no coefficient: hard clamp
        {20, 0, 10, 10, 1, 15},           // upper + d/2 at overshoot d with coefficient 1
        {-10, 0, 10, 10, 1, -5},          // mirrored below
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(rubberBandClamp(c.value, {c.lower, c.upper}, c.dimension, c.coefficient), c.expected)
            << c.value << " in " << c.lower << "..." << c.upper;
    }
}

TEST(NumericHelpersTests, RubberBandNeverPassesTheDimension) {
    const ClosedRange<CGFloat> range{-10, 10};
    // Starting at the upper bound makes the first step prove that a small drag already moves past
    // it.
    CGFloat previous = 10;
    for (CGFloat drag : {10.5, 20.0, 100.0, 1e6, 1e12}) {
        const CGFloat clamped = rubberBandClamp(drag, range, 30, 0.55);
        EXPECT_GT(clamped, previous);
        // The ceiling is the upper bound plus the dimension, 10 + 30 = 40, and even a drag of 1e12
        // must stay below it.
        EXPECT_LT(clamped, 40);
        previous = clamped;
    }
    // The slope at the bound is the coefficient.
    EXPECT_NEAR((rubberBandClamp(10 + 1e-6, range, 30, 0.55) - 10) / 1e-6, 0.55, 1e-6);
}

}  // namespace
}  // namespace nvk
