/*
 * Checks on a virtual clock that subscribers of a shared repeating timer are served by one
 * underlying timer. Time moves in 100 ms steps, and each tick is logged as the subscriber's name
 * with the elapsed milliseconds, so comparing logs checks order and timing together. A
 * subscription lasts as long as the cancellable that listen returns, so tests keep it in a local.
 */
#include <gtest/gtest.h>

#include "nvk/MainExecutor.h"
#include "nvk/RepeatingTimer.h"
#include "nvk/Sink.h"

#include <string>
#include <vector>

namespace nvk {
namespace shared_repeating_timer_tests {

class SharedRepeatingTimerTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    std::vector<std::string> log;
    long elapsedMs = 0;
    // Virtual time in 100 ms steps, so each tick is logged with its step.
    void runFor(long ms) {
        for (long end = elapsedMs + ms; elapsedMs < end;) {
            // Counted before the clock moves, so a tick fired during the step is logged with the
            // time at its end.
            elapsedMs += 100;
            main.advance(Duration::milliseconds(100));
        }
    }
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Queued work has to finish on the virtual clock before the real one returns.
        main.runUntilIdle();
        main.useRealClock();
        EXPECT_EQ(main.pendingTimerCount(), 0u);
    }
    AnyCancellable listen(const SharedRepeatingTimer& timer, std::string name) {
        return sink(timer.ticks(), [this, name](const Void&) {
            EXPECT_TRUE(main.isCurrent());
            log.push_back(name + "@" + std::to_string(elapsedMs));
        });
    }
};

TEST_F(SharedRepeatingTimerTests, SubscribersShareOneTimerAndLateOnesWaitForItsNextFiring) {
    SharedRepeatingTimer timer(1.5);
    auto a = listen(timer, "a");
    auto b = listen(timer, "b");
    EXPECT_TRUE(log.empty()) << "the immediate tick comes on the next main turn";
    main.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0"}));

    runFor(700);
    auto c = listen(timer, "c");
    runFor(700);
    EXPECT_EQ(log.size(), 2u) << "no immediate tick for a subscriber that joins a running timer";
    runFor(100);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0", "a@1500", "b@1500", "c@1500"}));
    EXPECT_EQ(main.pendingTimerCount(), 1u) << "one timer whatever the number of subscribers";
}

TEST_F(SharedRepeatingTimerTests, TheLastCancellationStopsTheTimerAndTheNextSubscriberRestartsThePhase) {
    SharedRepeatingTimer timer(1.5);
    auto a = listen(timer, "a");
    auto b = listen(timer, "b");
    runFor(1600);
    a.cancel();
    b.cancel();
    main.runUntilIdle();
    EXPECT_EQ(main.pendingTimerCount(), 0u);
    log.clear();

    runFor(10000);
    EXPECT_TRUE(log.empty());
    auto c = listen(timer, "c");
    main.runUntilIdle();
    runFor(1500);
    // The restart at 1600 + 10000 = 11600 sets a new phase, so the next tick is at 13100; the old
    // phase would have ticked at 12000.
    EXPECT_EQ(log, (std::vector<std::string>{"c@11600", "c@13100"}));
}

}  // namespace shared_repeating_timer_tests
}  // namespace nvk
