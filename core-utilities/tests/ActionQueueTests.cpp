/*
 * Pins down how an action queue treats work submitted before and after its value exists: early
 * actions are held and run in order once the value arrives, later ones run at once. The actions
 * write to logs and counters captured by reference, which the tests then compare. The first tests
 * fix ordering and the rule that the first value wins; the middle ones call back into the queue
 * from actions and builders or make them throw. The last two repeat the rules with eight threads
 * released together by a barrier.
 */
#include "nvk/LockedActionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace action_queue_tests {

static_assert(ActionQueueProtocol<ActionQueue<int>>);

using Log = std::vector<std::string>;

TEST(ActionQueueTests, PlainQueueReportsItsState) {
    ActionQueue<int> queue;
    EXPECT_FALSE(queue.isConfigured());
    EXPECT_FALSE(queue.configuredValue().has_value());
    // Index 0 is the state before any build or value; the build test below sees index 1 while a
    // builder runs.
    EXPECT_EQ(queue.state().index(), 0u);
}

TEST(ActionQueueTests, QueuedActionsRunInOrderOnConfigureAndLaterOnesRunAtOnce) {
    LockedActionQueue<int> queue;
    Log log;
    for (const char* name : {"A", "B", "C"}) {
        queue.perform([&log, name](int v) { log.push_back(std::string(name) + std::to_string(v)); });
    }
    // Nothing may run before a value exists, since there is nothing to pass to the actions.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(queue.isConfigured());

    queue.configure(7);
    EXPECT_EQ(log, (Log{"A7", "B7", "C7"}));
    EXPECT_EQ(queue.configuredValue(), 7);

    queue.perform([&](int v) { log.push_back("D" + std::to_string(v)); });
    EXPECT_EQ(log.back(), "D7");
}

// The second configure neither replays the queued action nor changes what a later perform passes
// on, so runs stays 1 and seen becomes 1.
TEST(ActionQueueTests, SecondConfigureKeepsTheFirstValueAndRunsNothing) {
    LockedActionQueue<int> queue;
    int runs = 0;
    queue.perform([&](int) { ++runs; });
    queue.configure(1);
    queue.configure(2);
    EXPECT_EQ(runs, 1);
    int seen = 0;
    queue.perform([&](int v) { seen = v; });
    EXPECT_EQ(seen, 1);
}

// A copy is another handle on the same queue: an action added through one handle runs when the
// other is configured.
TEST(ActionQueueTests, CopiesShareOneQueue) {
    LockedActionQueue<int> queue;
    auto copy = queue;
    int seen = 0;
    copy.perform([&](int v) { seen = v; });
    queue.configure(3);
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(copy == queue);
}

TEST(ActionQueueTests, PerformFromInsideAQueuedActionRunsNestedAheadOfLaterActions) {
    LockedActionQueue<int> queue;
    Log log;
    // The value is already in place when the queued actions start, so the nested perform runs
    // inside A, while B is still waiting its turn: A5, nested5, B5.
    queue.perform([&](int v) {
        log.push_back("A" + std::to_string(v));
        queue.perform([&](int w) { log.push_back("nested" + std::to_string(w)); });
        queue.configure(99);  // already configured: runs nothing, keeps 5
    });
    queue.perform([&](int v) { log.push_back("B" + std::to_string(v)); });
    queue.configure(5);
    EXPECT_EQ(log, (Log{"A5", "nested5", "B5"}));
}

TEST(ActionQueueTests, ConfigureIfNeededBuildsOnceAndCollectsActionsDuringTheBuild) {
    LockedActionQueue<std::string> queue;
    Log log;
    queue.perform([&](const std::string& v) { log.push_back("before:" + v); });
    int builds = 0;
    // The builder calls back into the same queue: it reads the state under the lock, asks for a
    // second build and adds an action. The queue must stay usable for all of that while the build
    // is under way.
    queue.configureIfNeeded([&] {
        ++builds;
        EXPECT_FALSE(queue.isConfigured());
        EXPECT_EQ(queue.lock().withLock([](const auto& q) { return q.state().index(); }), 1u);
        // A second configureIfNeeded during the build never calls its builder.
        queue.configureIfNeeded([&] { ++builds; return std::string("other"); });
        // There is still no value here, so this action joins the end of the queue, behind the one
        // added before the build.
        queue.perform([&](const std::string& v) { log.push_back("during:" + v); });
        return std::string("built");
    });
    // The value is present by now, so this builder is not called and builds stays 1.
    queue.configureIfNeeded([&] { ++builds; return std::string("late"); });
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(log, (Log{"before:built", "during:built"}));
    EXPECT_EQ(queue.configuredValue(), "built");
}

TEST(ActionQueueTests, ConfigureDuringTheBuildWinsAndTheBuiltValueIsDropped) {
    LockedActionQueue<int> queue;
    std::vector<int> seen;
    queue.perform([&](int v) { seen.push_back(v); });
    // configure(1) runs the waiting action with 1 during the build. The returned 2 then finds a
    // value in place and is dropped, so the later perform sees 1 as well.
    queue.configureIfNeeded([&] {
        queue.configure(1);
        return 2;
    });
    queue.perform([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

TEST(ActionQueueTests, FailedBuildReturnsToPendingWithItsActions) {
    LockedActionQueue<int> queue;
    int seen = 0;
    queue.perform([&](int v) { seen = v; });
    // The builder's exception reaches the caller, and the queue must still hold its action and
    // accept a new build; otherwise seen would stay 0.
    EXPECT_THROW(queue.configureIfNeeded([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_FALSE(queue.isConfigured());
    queue.configureIfNeeded([] { return 4; });
    EXPECT_EQ(seen, 4);
}

TEST(ActionQueueTests, ThrowingActionDoesNotStopTheRest) {
    LockedActionQueue<int> queue;
    int runs = 0;
    queue.perform([](int) { throw std::runtime_error("first"); });
    queue.perform([&](int) { ++runs; });
    // The exception leaves configure only after the remaining actions have run, so the second
    // action still counts.
    EXPECT_THROW(queue.configure(1), std::runtime_error);
    EXPECT_EQ(runs, 1);
}

TEST(ActionQueueTests, NeverConfiguredQueueKeepsWhatItsActionsHold) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    LockedActionQueue<int> queue;
    queue.perform([held](int) {});
    // From here on the copy captured by the queued action is the only owner of the int.
    held.reset();
    EXPECT_FALSE(watch.expired());
    // Replacing the last handle destroys the old queue together with its unrun action, which frees
    // the int.
    queue = LockedActionQueue<int>();
    EXPECT_TRUE(watch.expired());
}

// Eight threads submit 200 actions each, and halfway through each one also tries to set the value.
// Some actions are therefore queued, some run while the queue is being emptied and some run at
// once.
TEST(ActionQueueTests, ConcurrentSubmittersAndConfigurersRunEveryActionOnceWithOneValue) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    for (int round = 0; round < 20; ++round) {
        LockedActionQueue<int> queue;
        std::atomic<int> runs{0};
        std::atomic<int> builds{0};
        std::mutex seenMutex;
        // One list per submitting thread, guarded by seenMutex, because a queued action runs on
        // whichever thread supplies the value.
        std::vector<std::vector<int>> order(kThreads);
        std::vector<int> values;
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kPerThread; ++i) {
                    queue.perform([&, t, i](int v) {
                        runs.fetch_add(1);
                        std::lock_guard guard(seenMutex);
                        order[static_cast<std::size_t>(t)].push_back(i);
                        values.push_back(v);
                    });
                    // Even threads offer a built value from 100 upwards, odd ones their own index;
                    // the value stored first must be the one passed to every action.
                    if (i == kPerThread / 2) {
                        if (t % 2 == 0) {
                            queue.configureIfNeeded([&] { return 100 + builds.fetch_add(1); });
                        } else {
                            queue.configure(t);
                        }
                    }
                }
            });
        }
        // After the joins no action is running any more, so the lists can be read without the
        // mutex.
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(runs.load(), kThreads * kPerThread);
        // Zero builds is fine too: a plain configure from an odd thread may come first.
        ASSERT_LE(builds.load(), 1);
        const int stored = *queue.configuredValue();
        for (int v : values) ASSERT_EQ(v, stored);
        // Every action ran exactly once (an action performed after the
        // value is stored may run ahead of older queued ones, by contract).
        for (auto& perThread : order) {
            std::sort(perThread.begin(), perThread.end());
            for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(perThread[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST(ActionQueueTests, ConfigureIfNeededFromManyThreadsCallsOneBuilder) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        LockedActionQueue<int> queue;
        std::atomic<int> builds{0};
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                queue.configureIfNeeded([&, t] {
                    builds.fetch_add(1);
                    return t;
                });
            });
        }
        for (auto& thread : threads) thread.join();
        // No plain configure competes here, so the count is exactly one and not merely at most
        // one.
        ASSERT_EQ(builds.load(), 1);
        ASSERT_TRUE(queue.isConfigured());
    }
}

}  // namespace
}  // namespace nvk
