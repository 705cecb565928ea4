/*
 * Checks duration measurement around synchronous and asynchronous work, and the arithmetic of
 * durations. A scripted clock takes the place of real time, so a measurement that reads it once
 * before and once after the work has an exact expected length. One form returns success or failure
 * next to the duration, and the other returns the value directly and lets the error through.
 */
#include "nvk/BlockingWait.h"
#include "nvk/Error.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nvk {
namespace timing_tests {

// Returns the scripted instants in order, then repeats the last one.
class ScriptedInstantProvider final : public CurrentInstantProvider {
public:
    // Needs at least one instant, because the last index is computed as the size minus one.
    explicit ScriptedInstantProvider(std::vector<double> seconds) : seconds_(std::move(seconds)) {}
    ContinuousClock::Instant now() const override {
        // For {10, 12.5} the first call reads index 0 and the second index 1; a third would
        // compute 2 and be held at 1.
        auto i = std::min<std::size_t>(next_.fetch_add(1), seconds_.size() - 1);
        return ContinuousClock::Instant::fromSinceEpoch(Duration::seconds(seconds_[i]));
    }

private:
    std::vector<double> seconds_;
    // Mutable because now() is const yet must advance the script, and atomic so that readings from
    // different threads each take their own step.
    mutable std::atomic<std::size_t> next_{0};
};

// A minimal error type: its domain and errorCode() identify it once it has been raised and
// wrapped.
struct TimingError {
    static constexpr std::string_view errorDomain = "Tests.TimingError";
    int code;
    std::int64_t errorCode() const { return code; }
};

TEST(TimingTests, SynchronousMeasurementsUseTheProviderForSuccessAndFailure) {
    ScriptedInstantProvider ok({10, 12.5});
    auto measured = measureDuration(ok, [] { return 42; });
    EXPECT_EQ(measured.duration, Duration::seconds(2.5));
    EXPECT_EQ(*measured.result.value(), 42);

    ScriptedInstantProvider failing({10, 12.5});
    // The failure is stored in the result, so the clock is still read a second time and the
    // duration stays 2.5 seconds.
    auto failed = measureDuration(failing, []() -> int { raise(TimingError{4}); });
    EXPECT_EQ(failed.duration, Duration::seconds(2.5));
    ASSERT_TRUE(failed.result.isFailure());
    // The original error can be recovered from the wrapper with its fields intact.
    EXPECT_EQ(failed.result.error()->as<TimingError>()->code, 4);

    ScriptedInstantProvider plain({1, 4});
    auto valued = measuredResult(plain, [] { return std::string("v"); });
    EXPECT_EQ(valued.value, "v");
    EXPECT_EQ(valued.duration, Duration::seconds(3));
    ScriptedInstantProvider thrower({1, 4});
    // The exception keeps its own type, even when it is not an nvk::Error.
    EXPECT_THROW(measuredResult(thrower, []() -> int { throw std::out_of_range("x"); }), std::out_of_range);
}

TEST(TimingTests, AsynchronousMeasurementsReadTheClockOnTheIsolation) {
    auto actor = SerialExecutor::make("timing");
    ScriptedInstantProvider provider({10, 12.5});
    auto operation = []() -> Async<int> { co_return 7; };
    auto measured = blockingWait(measureDuration(provider, actor, operation));
    EXPECT_EQ(measured.duration, Duration::seconds(2.5));
    EXPECT_EQ(*measured.result.value(), 7);

    ScriptedInstantProvider failingProvider({10, 12.5});
    // The co_return makes this lambda a coroutine although raise leaves before it.
    auto failing = []() -> Async<int> {
        raise(TimingError{9});
        co_return 0;
    };
    // The empty braces pass no isolation, in contrast to the actor used above.
    auto failed = blockingWait(measureDuration(failingProvider, {}, failing));
    EXPECT_EQ(failed.duration, Duration::seconds(2.5));
    EXPECT_EQ(failed.result.error()->code(), 9);

    ScriptedInstantProvider rethrowProvider({0, 1});
    // The value-returning form rethrows, and the exception still carries the concrete error type.
    EXPECT_THROW(blockingWait(measuredResult(rethrowProvider, {}, failing)), TypedError<TimingError>);

    // The operation runs on the isolation, and so does the second reading.
    auto onActor = [actor]() -> Async<bool> { co_return actor->isCurrent(); };
    DefaultCurrentInstantProvider real;
    // The operation itself reports whether it is on the actor, so a true value proves where it
    // ran.
    auto measuredOnActor = blockingWait(measuredResult(real, actor, onActor));
    EXPECT_TRUE(measuredOnActor.value);
    // The real clock gives no fixed length, so only a negative duration is ruled out.
    EXPECT_GE(measuredOnActor.duration, Duration::zero());
}

TEST(TimingTests, DurationConveniences) {
    constexpr double kMax = std::numeric_limits<double>::max();
    EXPECT_EQ(Duration::largest().wholeSeconds(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Duration::largest().attoseconds(), 0);
    EXPECT_EQ(Duration::smallest().wholeSeconds(), std::numeric_limits<std::int64_t>::min());
    // The extremes map to the largest finite doubles and not to their count of seconds, so they
    // stand for unbounded times.
    EXPECT_EQ(Duration::largest().timeInterval(), kMax);
    EXPECT_EQ(Duration::smallest().timeInterval(), -kMax);
    EXPECT_EQ(Duration::seconds(1.5).timeInterval(), 1.5);
    EXPECT_EQ(Duration::seconds(-0.25).timeInterval(), -0.25);

    struct MinutesCase {
        Duration d;
        std::int64_t minutes;
    };
    // Minutes are cut toward zero, not rounded down: -119.5 seconds give -1 and -59.5 give 0,
    // where a floor would give -2 and -1.
    for (auto [d, minutes] : std::vector<MinutesCase>{{Duration::seconds(119), 1},
                                                      {Duration::seconds(-119), -1},
                                                      {Duration::seconds(120), 2},
                                                      {Duration::seconds(59.9), 0},
                                                      {Duration::seconds(-119.5), -1},
                                                      {Duration::seconds(-60.5), -1},
                                                      {Duration::seconds(-59.5), 0}}) {
        EXPECT_EQ(d.wholeMinutes(), minutes) << d.description();
    }
    EXPECT_EQ(Duration::minutes(2), Duration::seconds(120));
    // A narrow integer type must work like int and not be mistaken for a character or lose range:
    // 2 minutes are 120 seconds.
    EXPECT_EQ(Duration::minutes(std::int8_t{2}), Duration::seconds(120));
    // Fractions are kept by the floating-point form: 1.5 times 60 is 90.
    EXPECT_EQ(Duration::minutes(1.5), Duration::seconds(90));
    EXPECT_EQ(Duration::hours(1.5), Duration::seconds(5400));
    EXPECT_EQ(Duration::days(1.0), Duration::seconds(86400));
}

}  // namespace timing_tests
}  // namespace nvk
