/*
 * Exercises the shared-state lock on one thread and under contention: handle identity, copying and
 * swapping the state, the one-time action and the one-time initialization. The racing tests start
 * threads, join them all and only then check the totals, so a failed assertion never leaves a
 * running thread behind.
 */
#include "nvk/OSAllocatedUnfairLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace os_allocated_unfair_lock_tests {

TEST(OSAllocatedUnfairLockTests, CopiesShareOneStateAndUpdatesAreExclusive) {
    OSAllocatedUnfairLock<int> lock(0);
    auto copy = lock;
    EXPECT_TRUE(copy == lock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures the handle by value: each thread owns a copy, yet all of them count in one box,
        // giving 4 x 10000 = 40000. A lost update would make the total smaller.
        threads.emplace_back([copy] {
            for (int i = 0; i < 10000; ++i) copy.withLock([](int& n) { ++n; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(lock.withLock([](int& n) { return n; }), 40000);
    // Equality is about the shared block and not the state, so a new lock is a different one
    // whatever it holds.
    EXPECT_FALSE(OSAllocatedUnfairLock<int>(0) == lock);
}

TEST(OSAllocatedUnfairLockTests, ValueIsAnIndependentCopyAndExchangeReturnsThePrevious) {
    OSAllocatedUnfairLock<std::vector<int>> lock(std::vector<int>{1});
    auto copy = lock.value();
    copy.push_back(2);
    EXPECT_EQ(lock.value(), std::vector<int>{1});

    const std::vector<int> next{2};
    EXPECT_EQ(lock.exchange(next), std::vector<int>{1});
    EXPECT_EQ(lock.value(), std::vector<int>{2});
    // exchange() takes its argument by const reference and copies it in, so the caller's vector
    // keeps its content.
    EXPECT_EQ(next, std::vector<int>{2});
}

TEST(OSAllocatedUnfairLockTests, RunOnceRunsOnlyTheFirstTimeAndNeverOnATrueBox) {
    OSAllocatedUnfairLock<bool> lock(false);
    int runs = 0;
    EXPECT_TRUE(lock.runOnce([&] { ++runs; }));
    EXPECT_FALSE(lock.runOnce([&] { ++runs; }));
    EXPECT_EQ(runs, 1);

    // A box that starts out true counts as already run, so its action is skipped even on the first
    // call.
    OSAllocatedUnfairLock<bool> done(true);
    EXPECT_FALSE(done.runOnce([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(OSAllocatedUnfairLockTests, RunOnceRunsItsActionOutsideTheLock) {
    OSAllocatedUnfairLock<bool> lock(false);
    // Taking the same non-recursive lock again would deadlock.
    EXPECT_TRUE(lock.runOnce([&] { EXPECT_TRUE(lock.value()); }));
}

TEST(OSAllocatedUnfairLockTests, RacingRunOnceRunsExactlyOneAction) {
    constexpr int kThreads = 8;
    // Repeats with a fresh lock, since a flag that is set once allows a single race, and one round
    // might miss a bad interleaving.
    for (int round = 0; round < 50; ++round) {
        OSAllocatedUnfairLock<bool> lock(false);
        std::atomic<int> runs{0};
        std::atomic<int> winners{0};
        // Holds the threads until all eight have arrived, so that their calls overlap as much as
        // possible.
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                // Counts actions and true results separately: one action run with two callers told
                // they ran it would still be wrong.
                if (lock.runOnce([&] { runs.fetch_add(1); })) winners.fetch_add(1);
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(runs.load(), 1);
        ASSERT_EQ(winners.load(), 1);
    }
}

TEST(OSAllocatedUnfairLockTests, InitializeIfNeededCreatesOnceAndThenReturnsTheStoredValue) {
    OSAllocatedUnfairLock<std::optional<std::string>> lock;
    int calls = 0;
    auto first = lock.initializeIfNeeded([&] { ++calls; return std::string("made"); });
    EXPECT_EQ(first.state, "made");
    EXPECT_TRUE(first.initialized);
    auto second = lock.initializeIfNeeded([&] { ++calls; return std::string("other"); });
    // The second factory would give "other"; getting "made" with one call counted shows that it
    // was not run.
    EXPECT_EQ(second.state, "made");
    EXPECT_FALSE(second.initialized);
    EXPECT_EQ(calls, 1);

    // A box built with a value is already initialized, so the factory's 9 is ignored.
    OSAllocatedUnfairLock<std::optional<int>> preset(std::optional<int>(4));
    EXPECT_EQ(preset.initializeIfNeeded([] { return 9; }).state, 4);
}

TEST(OSAllocatedUnfairLockTests, RacingInitializeIfNeededBuildsOneValueForEveryone) {
    constexpr int kThreads = 8;
    OSAllocatedUnfairLock<std::optional<std::shared_ptr<int>>> lock;
    std::atomic<int> calls{0};
    std::atomic<int> initialized{0};
    // Sized up front so that each thread writes just its own element and needs no lock; t is
    // captured by value because the loop goes on changing it.
    std::vector<std::shared_ptr<int>> seen(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            auto result = lock.initializeIfNeeded([&] {
                calls.fetch_add(1);
                return std::make_shared<int>(7);
            });
            if (result.initialized) initialized.fetch_add(1);
            seen[static_cast<std::size_t>(t)] = result.state;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(initialized.load(), 1);
    // Compares pointers, not the number 7: two separately built values would both hold 7 and still
    // differ here.
    for (const auto& value : seen) EXPECT_EQ(value, seen.front());
}

}  // namespace
}  // namespace nvk
