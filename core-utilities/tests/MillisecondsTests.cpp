/*
 * Checks a signed 64-bit millisecond count: how it is built from durations, seconds, text and
 * JSON, how its arithmetic behaves at the limits, and how it converts back to time. The
 * conversions differ in how they treat input that does not fit. Durations and floating-point
 * seconds saturate, text parsing returns nullopt, JSON decoding throws, and plain arithmetic and
 * construction end the process. Tables of cases carry the boundary values, with the failing input
 * streamed into the message.
 */
#include "nvk/Milliseconds.h"
#include "nvk/MillisecondsStride.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "nvk/Error.h"

namespace nvk {
namespace milliseconds_tests {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kAttosecondsPerSecond = 1'000'000'000'000'000'000;

TEST(MillisecondsTests, DurationConversionSaturatesAndTruncates) {
    struct Case {
        std::int64_t seconds, attoseconds, expected;
    };
    // A millisecond is 10^15 attoseconds, so one second and a half gives 1000 + 500 = 1500, and a
    // lone attosecond of either sign truncates to 0. Ten quadrillion seconds would be 10^19 ms,
    // above the maximum of about 9.22 * 10^18, so it clamps to the limit of its sign.
    const Case cases[] = {
        {1, kAttosecondsPerSecond / 2, 1500},
        {-1, -kAttosecondsPerSecond / 2, -1500},
        {0, 1, 0},
        {0, -1, 0},
        {kMin, 0, kMin},
        {kMax, kAttosecondsPerSecond - 1, kMax},  // the largest representable duration
        {10'000'000'000'000'000, 0, kMax},
        {-10'000'000'000'000'000, 0, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Duration::fromComponents(c.seconds, c.attoseconds).milliseconds(), c.expected)
            << c.seconds << "s " << c.attoseconds << "as";
    }
}

TEST(MillisecondsTests, ChronoDurations) {
    using namespace std::chrono_literals;
    EXPECT_EQ(milliseconds(1500ms), 1500);
    // This is -1.999999 ms. Truncation toward zero gives -1, where rounding down would give -2.
    EXPECT_EQ(milliseconds(std::chrono::nanoseconds(-1'999'999)), -1);
    // Scaling this many hours to milliseconds exceeds 64 bits, so the result must clamp instead of
    // wrapping.
    EXPECT_EQ(milliseconds(std::chrono::hours(std::numeric_limits<std::int64_t>::max())), kMax);
    EXPECT_EQ(milliseconds(std::chrono::duration<double>(-1.5)), -1500);
}

TEST(MillisecondsTests, TimeIntervalConversionSaturates) {
    struct Case {
        double seconds;
        std::int64_t expected;
    };
    // Fractions of a millisecond are cut toward zero: 0.0015 s is 1.5 ms and becomes 1. Infinities
    // clamp like huge finite values, and NaN, which has no nearest limit, maps to 0.
    const Case cases[] = {
        {0.0015, 1}, {-0.0015, -1}, {1e300, kMax}, {-1e300, kMin},
        {std::numeric_limits<double>::infinity(), kMax}, {-std::numeric_limits<double>::infinity(), kMin},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(milliseconds(c.seconds), c.expected) << c.seconds;
}

TEST(MillisecondsTests, JsonIsABareNumber) {
    const auto decoded = nlohmann::json::parse("42").get<Milliseconds>();
    EXPECT_EQ(decoded.value, 42);
    EXPECT_EQ(nlohmann::json(decoded).dump(), "42");
    // A floating-point number is accepted as long as it has no fractional part.
    EXPECT_EQ(nlohmann::json::parse("-7.0").get<Milliseconds>(), Milliseconds(-7));
    // These fail for different reasons: a fraction, a quoted number, null, and two whole numbers
    // above the signed 64-bit maximum.
    for (const char* bad : {"42.5", "\"42\"", "null", "18446744073709551615", "1e19"}) {
        const auto json = nlohmann::json::parse(bad);
        EXPECT_THROW(json.get<Milliseconds>(), Error) << bad;
    }
}

TEST(MillisecondsTests, ParsesTextStrictly) {
    EXPECT_EQ(Milliseconds::fromString("+42"), Milliseconds(42));
    EXPECT_EQ(Milliseconds::fromString("-42"), Milliseconds(-42));
    EXPECT_EQ(Milliseconds::fromString("-9223372036854775808"), Milliseconds::min());
    EXPECT_EQ(Milliseconds::fromString("9223372036854775807"), Milliseconds::max());
    // Radix digits run past 9 into letters of either case: ff is 15 * 16 + 15 = 255, and Z is 35
    // in base 36.
    EXPECT_EQ(Milliseconds::fromString("ff", 16), Milliseconds(255));
    EXPECT_EQ(Milliseconds::fromString("-Z", 36), Milliseconds(-35));
    // The whole text must be a number in range. Units, blanks, separators, a lone sign and a value
    // one above the maximum are refused, with no partial result.
    for (const char* bad : {"42ms", "", "-", "+", " 42", "4 2", "9223372036854775808", "1_000"}) {
        EXPECT_EQ(Milliseconds::fromString(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(Milliseconds::fromString("2", 2), std::nullopt);
}

TEST(MillisecondsTests, Descriptions) {
    EXPECT_EQ(Milliseconds(-5).description(), "-5");
    EXPECT_EQ(Milliseconds(-5).debugDescription(), "-5ms");
    EXPECT_EQ(Milliseconds(250).debugDescription(), "250ms");
}

TEST(MillisecondsTests, BehavesLikeASigned64BitInteger) {
    const Milliseconds five = 5;
    EXPECT_EQ(five << 3, Milliseconds(40));
    // Shift counts of 64 or more have a defined result here, unlike the built-in operators. Bits
    // shifted out leave 0, and a right shift of a negative value fills with the sign and ends at
    // -1.
    EXPECT_EQ(five << 64, Milliseconds(0));
    EXPECT_EQ(five >> 64, Milliseconds(0));
    EXPECT_EQ(Milliseconds(-5) >> 64, Milliseconds(-1));
    // A negative count shifts the other way: 5 << -1 is 5 >> 1 = 2.
    EXPECT_EQ(five << -1, Milliseconds(2));
    EXPECT_EQ(Milliseconds(40) >> -1, Milliseconds(80));
    // The masking form keeps the low six bits of the count, so 65 acts as 1 and 5 becomes 10.
    EXPECT_EQ(five.maskingShiftLeft(65), Milliseconds(10));
    EXPECT_EQ(Milliseconds(-7) / 2, Milliseconds(-3));
    EXPECT_EQ(Milliseconds(-7) % 2, Milliseconds(-1));
    EXPECT_LT(Milliseconds(-1), Milliseconds(0));
    // The magnitude is unsigned because 2^63 does not fit the signed type.
    EXPECT_EQ(Milliseconds::min().magnitude(), std::uint64_t{1} << 63);
    EXPECT_EQ(Milliseconds(-12).magnitude(), 12u);
    EXPECT_EQ(Milliseconds(0x0102030405060708).byteSwapped(), Milliseconds(0x0807060504030201));
    EXPECT_EQ(Milliseconds(-1).nonzeroBitCount(), 64);
    EXPECT_EQ(Milliseconds(8).trailingZeroBitCount(), 3);
    EXPECT_EQ(Milliseconds(1).leadingZeroBitCount(), 63);
    EXPECT_EQ(Milliseconds(3).distance(Milliseconds(10)), 7);
    EXPECT_EQ(Milliseconds(3).advanced(-5), Milliseconds(-2));
}

TEST(MillisecondsTests, NonFailingForms) {
    const auto sum = Milliseconds::max().addingReportingOverflow(1);
    EXPECT_TRUE(sum.overflow);
    // The partial value wraps round, so one past the maximum is the minimum.
    EXPECT_EQ(sum.partialValue, Milliseconds::min());
    EXPECT_TRUE(Milliseconds(3).dividedReportingOverflow(0).overflow);
    EXPECT_TRUE(Milliseconds::min().dividedReportingOverflow(-1).overflow);
    EXPECT_FALSE(Milliseconds(6).multipliedReportingOverflow(7).overflow);
    // (2^63 - 1) * 4 is 2^65 - 4, which splits into a high word of 1 and a low word of 2^64 - 4,
    // written as ~3. Dividing that pair by 4 restores the maximum.
    const auto wide = Milliseconds::max().multipliedFullWidth(4);
    EXPECT_EQ(wide.high, 1);
    EXPECT_EQ(wide.low, ~std::uint64_t{3});
    EXPECT_EQ(Milliseconds(4).dividingFullWidth(wide).quotient, Milliseconds::max());
    EXPECT_EQ(Milliseconds::clamping(std::numeric_limits<std::uint64_t>::max()), Milliseconds::max());
    EXPECT_EQ(Milliseconds::truncatingIfNeeded(std::numeric_limits<std::uint64_t>::max()), Milliseconds(-1));
    EXPECT_EQ(Milliseconds::exactly(std::uint64_t{1} << 63), std::nullopt);
    EXPECT_EQ(Milliseconds::exactly(2.5), std::nullopt);
    // -2^63 is exactly the minimum and is accepted, while +2^63 is one above the maximum and is
    // not.
    EXPECT_EQ(Milliseconds::exactly(-0x1p63), Milliseconds::min());
    EXPECT_EQ(Milliseconds::exactly(0x1p63), std::nullopt);
    // Construction from a double drops the fraction, whereas exactly refuses one.
    EXPECT_EQ(Milliseconds(-2.9), Milliseconds(-2));
}

TEST(MillisecondsTests, ConversionsToTime) {
    EXPECT_EQ(Milliseconds(1500).duration(), Duration::fromComponents(1, kAttosecondsPerSecond / 2));
    EXPECT_EQ(Milliseconds::min().duration().milliseconds(), kMin);  // no overflow at the extremes
    EXPECT_EQ(Milliseconds::max().duration().milliseconds(), kMax);
    EXPECT_DOUBLE_EQ(Milliseconds(-250).timeInterval(), -0.25);
    static_assert(std::numeric_limits<Milliseconds>::is_signed);
    static_assert(std::numeric_limits<Milliseconds>::max() == Milliseconds::max());
}

TEST(MillisecondsDeathTests, OverflowAndDivisionByZeroTrap) {
    // The second argument is a pattern matched against what the dying process writes to standard
    // error, so these texts must stay in step with the trap messages.
    EXPECT_DEATH((void)(Milliseconds::max() + 1), "addition overflow");
    EXPECT_DEATH((void)(Milliseconds(1) / Milliseconds(0)), "division by zero");
    EXPECT_DEATH((void)Milliseconds(std::numeric_limits<std::uint64_t>::max()), "out of range");
}

TEST(MillisecondsTests, SchedulerStrideIsTheSameSpanOfTime) {
    // Being a static_assert, this also requires the conversion to be usable at compile time.
    static_assert(schedulerStride(Milliseconds(1500)) == Duration::fromComponents(1, 500'000'000'000'000'000));
    EXPECT_EQ(schedulerStride(Milliseconds(0)), Duration::zero());
    EXPECT_EQ(schedulerStride(Milliseconds(-250)).milliseconds(), -250);
    // The extremes stay exact: no saturation or wrap on the way.
    EXPECT_EQ(schedulerStride(Milliseconds::max()).milliseconds(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(schedulerStride(Milliseconds::min()).milliseconds(), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace nvk
