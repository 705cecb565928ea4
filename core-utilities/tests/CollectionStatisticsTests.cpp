/*
 * Checks the mean, population standard deviation, median, percentile and linear-regression helpers
 * on small inputs whose results can be worked out by hand. Each helper returns nullopt for empty
 * input. The mean of integers is fractional, while the median and percentile of integers stay
 * integers.
 */
#include "nvk/CollectionStatistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace nvk {
namespace collection_statistics_tests {

TEST(CollectionStatistics, IntegerMean) {
    EXPECT_EQ(average(std::vector<int>{1, 2}), 1.5);
    EXPECT_EQ(average(std::vector<int>{}), std::nullopt);
    const std::vector<std::int64_t> largest{std::numeric_limits<std::int64_t>::max()};
    // The nearest double to the largest 64-bit integer is 2^63, hence the rounded literal.
    EXPECT_DOUBLE_EQ(*average(largest), 9.223372036854776e18);
    EXPECT_EQ(average(std::vector<std::uint8_t>{200, 50}), 125.0);
}

TEST(CollectionStatistics, FloatingMeanKeepsElementType) {
    const std::optional<float> mean = average(std::vector<float>{1.0f, 2.0f, 4.5f});
    EXPECT_FLOAT_EQ(*mean, 2.5f);
    EXPECT_EQ(average(std::vector<double>{}), std::nullopt);
}

TEST(CollectionStatistics, PopulationStandardDeviation) {
    // The mean is 5 and the squared deviations add up to 32; 32 / 8 = 4, whose root is 2. Dividing
    // by 7, as a sample deviation does, would give about 2.14.
    EXPECT_EQ(standardDeviation(std::vector<int>{2, 4, 4, 4, 5, 5, 7, 9}), 2.0);
    EXPECT_EQ(standardDeviation(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}), 2.0);
    EXPECT_EQ(standardDeviation(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(standardDeviation(std::vector<double>{3}), 0.0);
}

TEST(CollectionStatistics, Median) {
    EXPECT_EQ(median(std::vector<int>{4, 1, 3, 2}), 2);  // (2 + 3) / 2 truncated
    EXPECT_EQ(median(std::vector<int>{-3, -2}), -2);     // -2.5 toward zero
    EXPECT_EQ(median(std::vector<int>{5, 1, 3}), 3);
    EXPECT_EQ(median(std::vector<double>{1, 2, 3, 4}), 2.5);
    EXPECT_EQ(median(std::vector<int>{}), std::nullopt);
}

TEST(CollectionStatistics, Percentile) {
    struct Case {
        std::vector<int> values;
        int p;
        std::optional<int> expected;
    };
    // The expected values fit x = count * p / 100 and sorted position floor(x) - 1, held at 0 or
    // above. Ten values at p = 50 give x = 5 and position 4, which holds 5; one value gives x =
    // 0.5 and stays at position 0.
    const std::vector<Case> cases{
        {{5, 1, 3}, 0, 1},
        {{5, 1, 3}, 100, 5},
        {{5, 1, 3}, 50, 1},  // x = 1.5, position 0
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 50, 5},
        {{7}, 0, 7},
        {{7}, 50, 7},
        {{7}, 100, 7},
        {{}, 50, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentile(c.values, c.p), c.expected) << "p = " << c.p;
    }
    EXPECT_EQ(percentile(std::vector<std::string>{"b", "a", "c"}, 100), "c");
}

TEST(CollectionStatistics, LinearRegressionPredictsNextValue) {
    EXPECT_DOUBLE_EQ(*linearRegression(std::vector<double>{1, 2, 3}), 4.0);
    EXPECT_DOUBLE_EQ(*linearRegression(std::vector<double>{5, 5, 5, 5}), 5.0);
    // A single point has no slope, so its own value is the prediction.
    EXPECT_EQ(linearRegression(std::vector<double>{2}), 2.0);
    EXPECT_EQ(linearRegression(std::vector<double>{}), std::nullopt);
    EXPECT_FLOAT_EQ(*linearRegression(std::vector<float>{0, 2, 4}), 6.0f);
}

TEST(CollectionStatistics, LinearRegressionOfASliceCountsPositionsFromItsStart) {
    const std::vector<double> samples{0, 0, 1, 2, 3};
    const std::span<const double> lastThree = std::span(samples).subspan(2);
    // The slice 1, 2, 3 continues to 4, while a line fitted through all five samples would predict
    // 3.6.
    EXPECT_DOUBLE_EQ(*linearRegression(lastThree), 4.0);
}

}  // namespace
}  // namespace nvk
