/*
 * Checks that sleeps end on time, on a past deadline or through cancellation. A helper turns the
 * cancellation error into an ordinary result, so the tests can compare outcomes. Sleeps of an hour
 * stand for ones that cannot end by themselves within a test, and streams serve as signals between
 * a test and its task.
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Clocks.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

namespace nvk {
namespace sleep_tests {

enum class Outcome { slept, cancelled };

Async<Outcome> sleepCatching(Duration d) {
    try {
        co_await sleep(d);
        co_return Outcome::slept;
    } catch (const CancellationError&) {
        co_return Outcome::cancelled;
    }
}

TEST(SleepTests, CancellingTheTaskWakesALongSleepWithCancellationError) {
    for (bool onActor : {false, true}) {
        SCOPED_TRACE(onActor ? "serial executor" : "shared pool");
        // The stream tells the test that the body has begun. Without it the cancel could arrive
        // before the task had started, which is the case the next test covers.
        auto [started, startedContinuation] = AsyncStream<int>::makeStream();
        TaskOptions options;
        // Left unset, the executor option selects the shared pool.
        if (onActor) options.executor = SerialExecutor::make("sleeper");
        Task<Outcome> task(options, [c = startedContinuation]() -> Async<Outcome> {
            c.yield(1);
            co_return co_await sleepCatching(Duration::seconds(3600));
        });
        blockingWait([](AsyncStream<int> s) -> Async<void> { co_await s.next(); }(started));
        task.cancel();
        // Without the wake-up this would wait an hour.
        EXPECT_EQ(blockingWait(task), Outcome::cancelled);
    }
}

TEST(SleepTests, AlreadyCancelledTaskThrowsWithoutSleeping) {
    auto [go, goContinuation] = AsyncStream<int>::makeStream();
    Task<Outcome> task([go = go]() -> Async<Outcome> {
        // Nothing is yielded and the stream is not finished, so this loop ends only through the
        // cancellation. The sleep is therefore reached with the flag already set.
        while (co_await go.next()) {
        }
        co_return co_await sleepCatching(Duration::seconds(3600));
    });
    task.cancel();
    EXPECT_EQ(blockingWait(task), Outcome::cancelled);
    (void)goContinuation;
}

TEST(SleepTests, ShortSleepsAndPastDeadlinesReturnNormally) {
    auto outcome = blockingWait([]() -> Async<Outcome> {
        co_await sleep(Duration::milliseconds(2));
        // A deadline one second in the past must return normally, not throw or wait.
        co_await sleepUntil(ContinuousClock::now() - Duration::seconds(1));
        co_await sleepUntil(SuspendingClock::now() + Duration::milliseconds(1));
        co_await sleep(Duration::zero());
        co_return co_await sleepCatching(Duration::milliseconds(1));
    }());
    EXPECT_EQ(outcome, Outcome::slept);
}

TEST(SleepTests, ManySleepersCancelledConcurrentlyEachWakeOnce) {
    std::vector<Task<Outcome>> tasks;
    for (int i = 0; i < 64; ++i) {
        // Half sleep briefly and race their timer against the cancel.
        Duration d = i % 2 ? Duration::microseconds(50) : Duration::seconds(3600);
        tasks.emplace_back([d]() -> Async<Outcome> { co_return co_await sleepCatching(d); });
    }
    // All are cancelled before the first wait, so the cancels overlap with the short timers
    // running out.
    for (auto& t : tasks) t.cancel();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto outcome = blockingWait(tasks[i]);
        // Only even indexes, the hour-long sleeps, have a certain outcome. An odd one may end
        // either way, but waiting for it still proves that it wakes.
        if (i % 2 == 0) {
            EXPECT_EQ(outcome, Outcome::cancelled);
        }
    }
}

}  // namespace
}  // namespace nvk
