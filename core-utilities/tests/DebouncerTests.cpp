/*
 * Checks a debouncer that starts its action once the delay has passed since the latest schedule()
 * call. The fixture switches the shared main executor to a virtual clock, and the tests move time
 * with advanceMs(), which runs the work falling due. That makes exact limits such as 299 against
 * 300 ms testable. Actions are coroutines that log their virtual times, counted from the switch in
 * SetUp().
 */
#include "nvk/Debouncer.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nvk {
namespace debouncer_tests {

// Every test runs on the main executor's virtual clock: no real sleeps.
class DebouncerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The executor is shared by the process, so work queued earlier is finished before the
        // clock changes and cannot run inside a test.
        main().runUntilIdle();
        main().useVirtualClock();
    }
    void TearDown() override {
        // An hour exceeds every delay used here, so pending work comes due before the real clock
        // returns and does not leak into the next test.
        main().advance(Duration::seconds(3600));
        main().useRealClock();
    }
    static MainExecutor& main() { return MainExecutor::shared(); }
    static void advanceMs(std::int64_t ms) { main().advance(Duration::milliseconds(ms)); }

    // Records the virtual time (ms) of each action start.
    std::shared_ptr<std::vector<std::int64_t>> starts = std::make_shared<std::vector<std::int64_t>>();
    // The lambda shares ownership of the vector and does not point at the fixture. Captures of a
    // coroutine lambda live in the closure, not in the coroutine frame, so the Action must stay
    // alive while its coroutine runs.
    Debouncer::Action recordStart() {
        return [starts = starts]() -> Async<void> {
            starts->push_back(main().virtualNow().milliseconds());
            co_return;
        };
    }
};

TEST_F(DebouncerTests, RunsOnceAfterTheDelayFromTheLastRequest) {
    auto debouncer = Debouncer::make(Duration::milliseconds(300), recordStart());
    debouncer->schedule();
    advanceMs(299);
    EXPECT_TRUE(starts->empty());
    advanceMs(1);
    EXPECT_EQ(*starts, std::vector<std::int64_t>{300});

    starts->clear();
    debouncer->schedule();  // at 300
    advanceMs(100);
    debouncer->schedule();  // at 400
    advanceMs(100);
    debouncer->schedule();  // at 500
    advanceMs(299);
    EXPECT_TRUE(starts->empty());
    // The requests came at 300, 400 and 500, so only 500 + 300 = 800 remains. The clock ends at
    // 1799 but the action records 800, its own due time.
    advanceMs(1000);
    EXPECT_EQ(*starts, std::vector<std::int64_t>{800});
}

TEST_F(DebouncerTests, CancelStopsThePendingRunAndZeroDelayIsStillAsynchronous) {
    auto cancelled = Debouncer::make(Duration::milliseconds(300), recordStart());
    cancelled->schedule();
    advanceMs(100);
    cancelled->cancel();
    advanceMs(1000);
    EXPECT_TRUE(starts->empty());

    auto immediate = Debouncer::make(Duration::zero(), recordStart());
    immediate->schedule();
    EXPECT_TRUE(starts->empty());  // never inside schedule()
    // A zero delay needs no movement of the clock, only a turn of the executor.
    main().runUntilIdle();
    EXPECT_EQ(starts->size(), 1u);
}

TEST_F(DebouncerTests, ANewRequestCancelsARunningActionAndStartsAFreshDelay) {
    auto log = std::make_shared<std::vector<std::string>>();
    // Catching the cancellation inside the action lets it log the moment and return normally.
    auto debouncer = Debouncer::make(Duration::milliseconds(300), [log]() -> Async<void> {
        log->push_back("start@" + std::to_string(main().virtualNow().milliseconds()));
        try {
            co_await sleep(Duration::seconds(10));
            log->push_back("finished");
        } catch (const CancellationError&) {
            log->push_back("cancelled@" + std::to_string(main().virtualNow().milliseconds()));
        }
    });
    debouncer->schedule();
    advanceMs(400);  // the action runs and is sleeping
    // At 400 this interrupts the ten-second sleep and sets a new start at 400 + 300 = 700.
    debouncer->schedule();
    advanceMs(299);
    EXPECT_EQ(*log, (std::vector<std::string>{"start@300", "cancelled@400"}));
    advanceMs(1);
    EXPECT_EQ(log->back(), "start@700");
    debouncer->cancel();
    // Well past the end of the sleep, so a run that had survived cancel() would have logged
    // "finished" last.
    advanceMs(20000);
    EXPECT_EQ(log->back(), "cancelled@700");
}

TEST_F(DebouncerTests, APendingRunKeepsTheDebouncerAlive) {
    auto debouncer = Debouncer::make(Duration::milliseconds(50), recordStart());
    std::weak_ptr<Debouncer> weak = debouncer;
    debouncer->schedule();
    // Gives up the only outside reference; the pending run holds the debouncer until its action
    // has started.
    debouncer.reset();
    EXPECT_FALSE(weak.expired());
    advanceMs(50);
    EXPECT_EQ(starts->size(), 1u);
}

}  // namespace
}  // namespace nvk
