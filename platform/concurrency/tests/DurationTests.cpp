/*
 * Checks how a duration splits into whole seconds and attoseconds, how conversions behave at the
 * ends of their range, and how clock readings combine with durations. The first two tests are
 * arithmetic on fixed values. The last reads live clocks, so it compares order and differences
 * instead of absolute times.
 */
#include "nvk/Clocks.h"
#include "nvk/Duration.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace nvk {
namespace duration_tests {

TEST(DurationTests, ComponentsAreNormalisedWithANonNegativeAttosecondPart) {
    struct Case {
        Duration d;
        std::int64_t seconds;
        std::int64_t attoseconds;
    };
    // Seconds are rounded down and the attoseconds make up the rest: -0.5 s is -1 s plus 0.5e18
    // attoseconds. A part of a second or more carries over, so 1 s plus 2e18 attoseconds gives 3 s
    // and 0.
    const std::vector<Case> cases = {
        {Duration::seconds(-0.5), -1, 500'000'000'000'000'000},
        {Duration::milliseconds(1500), 1, 500'000'000'000'000'000},
        {Duration::milliseconds(-1), -1, 999'000'000'000'000'000},
        {Duration::fromComponents(1, 2'000'000'000'000'000'000), 3, 0},
        {Duration::nanoseconds(1) - Duration::nanoseconds(2), -1, 999'999'999'000'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.d.wholeSeconds(), c.seconds) << c.d.description();
        EXPECT_EQ(c.d.attoseconds(), c.attoseconds) << c.d.description();
    }
}

TEST(DurationTests, ConversionsSaturate) {
    EXPECT_EQ(Duration::largest().milliseconds(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Duration::smallest().milliseconds(), std::numeric_limits<std::int64_t>::min());
    // This is -1999.9 ms, and the conversion truncates toward zero; rounding down, as the stored
    // seconds do, would give -2000.
    EXPECT_EQ(Duration::seconds(-1.9999).milliseconds(), -1999);
    EXPECT_EQ(Duration::largest().toChrono(), std::chrono::nanoseconds::max());
    EXPECT_EQ(Duration::seconds(std::numeric_limits<double>::infinity()), Duration::largest());
    EXPECT_EQ(Duration::seconds(std::numeric_limits<double>::quiet_NaN()), Duration::zero());
    EXPECT_EQ(Duration::fromChrono(std::chrono::milliseconds(250)), Duration::milliseconds(250));
}

TEST(DurationTests, ClocksAreMonotonicAndInstantsSubtract) {
    auto c0 = ContinuousClock::now();
    auto s0 = SuspendingClock::now();
    auto c1 = ContinuousClock::now();
    auto s1 = SuspendingClock::now();
    // Two readings of one clock may be equal, so the order is not strict.
    EXPECT_LE(c0, c1);
    EXPECT_LE(s0, s1);
    EXPECT_EQ(c0.advanced(Duration::seconds(2)) - c0, Duration::seconds(2));
    EXPECT_EQ(c0.durationTo(c0 + Duration::milliseconds(5)), Duration::milliseconds(5));
    // CLOCK_BOOTTIME counts at least as much as CLOCK_MONOTONIC.
    EXPECT_GE(c0.sinceEpoch(), s0.sinceEpoch() - Duration::seconds(1));
    EXPECT_GT(ContinuousClock::minimumResolution(), Duration::zero());
}

}  // namespace
}  // namespace nvk
