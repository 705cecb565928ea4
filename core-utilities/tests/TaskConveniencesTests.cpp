/*
 * Checks the helpers that tie tasks to object lifetimes, cancellation and groups. Most cases force
 * a particular order of events with streams used as gates: one coroutine awaits next() and another
 * yields to let it go on. The tests are synchronous and use blockingWait to bring each outcome
 * back to the test thread. A broken helper can therefore show up as a hang instead of a failed
 * comparison.
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/TaskConveniences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace nvk {
namespace task_conveniences_tests {

// A task that waits until it is cancelled, then reports that it was.
Task<int> waitsForCancellation(std::shared_ptr<std::atomic<bool>> started = nullptr) {
    // The flag is captured by value as a shared pointer, so it lives as long as the task needs it.
    return Task<int>([started]() -> Async<int> {
        if (started) started->store(true);
        try {
            // Long enough that an uncancelled task would visibly stall the test; cancellation ends
            // the sleep by throwing.
            co_await sleep(Duration::seconds(3600));
        } catch (const CancellationError&) {
            // The value -1 marks cancellation, and 0 would mean that the sleep ran to its end.
            co_return -1;
        }
        co_return 0;
    });
}

TEST(TaskConveniencesTests, ReleasingTheObjectCancelsTheTask) {
    auto object = std::make_shared<DeallocationObservable>();
    auto task = cancelOnDeinit(waitsForCancellation(), *object);
    EXPECT_FALSE(task.isCancelled());
    // This was the only strong reference, so the object is destroyed here and the task must
    // already be cancelled on the next line.
    object.reset();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_EQ(blockingWait(task), -1);
}

TEST(TaskConveniencesTests, CancellingTheWaiterCancelsTheAwaitedTaskAndReturnsItsOutcome) {
    for (bool alreadyCancelled : {false, true}) {
        SCOPED_TRACE(alreadyCancelled ? "waiter cancelled before waiting" : "waiter cancelled while waiting");
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto awaited = waitsForCancellation(started);
        // Nothing is ever yielded to this stream, so in the first mode only cancellation can
        // release the waiter.
        auto [gate, open] = AsyncStream<int>::makeStream();
        Task<int> waiter([awaited, alreadyCancelled, gate = gate]() -> Async<int> {
            if (alreadyCancelled) co_await gate.next();  // returns once the waiter is cancelled
            co_return co_await cancellableValue(awaited);
        });
        // The awaited body sets the flag, so the waiter is not cancelled before that body has
        // begun.
        if (!alreadyCancelled) {
            while (!started->load()) std::this_thread::yield();
        }
        waiter.cancel();
        // The waiter returns the awaited task's own result of -1; its own cancellation does not
        // replace that with an error.
        EXPECT_EQ(blockingWait(waiter), -1);
        EXPECT_TRUE(awaited.isCancelled());
        (void)open;
    }
}

TEST(TaskConveniencesTests, DiscardingErrorTurnsAFailureIntoAbsence) {
    // The co_return after the throw is never reached, but without it the lambda would not be a
    // coroutine and would throw at the call.
    Task<int> fails([]() -> Async<int> {
        throw Error("Test", 1);
        co_return 0;
    });
    Task<int> succeeds([]() -> Async<int> { co_return 5; });
    EXPECT_EQ(blockingWait(discardingError(fails)), std::nullopt);
    EXPECT_EQ(blockingWait(discardingError(succeeds)), 5);
    Task<void> failsWithoutValue([]() -> Async<void> {
        throw Error("Test", 2);
        co_return;
    });
    // A task without a value has no absence to report, so its failure simply disappears.
    EXPECT_NO_THROW(blockingWait(discardingError(failsWithoutValue)));
}

TEST(TaskConveniencesTests, ConcurrentCompactMapKeepsInputOrderAndDropsAbsentResults) {
    // Element i finishes only after element i+1 has, so completion order is reversed.
    std::vector<AsyncStream<int>> gates;
    std::vector<AsyncStream<int>::Continuation> opens;
    for (int i = 0; i < 4; ++i) {
        auto made = AsyncStream<int>::makeStream();
        gates.push_back(made.stream);
        opens.push_back(made.continuation);
    }
    // Element 3 waits for nothing and opens gate 2, element 2 then opens gate 1, and element 1
    // opens gate 0. The elements must run concurrently: one at a time, element 0 would wait
    // forever.
    auto transform = [gates, opens](int i) -> Async<std::optional<std::string>> {
        if (i < 3) co_await gates[static_cast<std::size_t>(i)].next();
        if (i > 0) opens[static_cast<std::size_t>(i - 1)].yield(1);
        // Element 1 opens the next gate before it gives up its result, so the chain still reaches
        // element 0.
        if (i == 1) co_return std::nullopt;
        co_return std::to_string(i);
    };
    auto results = blockingWait(concurrentCompactMap(std::vector<int>{0, 1, 2, 3}, std::nullopt, transform));
    EXPECT_EQ(results, (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_TRUE(blockingWait(concurrentCompactMap(std::vector<int>{}, std::nullopt, transform)).empty());
}

TEST(TaskConveniencesTests, GroupCollectReturnsAllResultsOrTheFirstError) {
    auto all = blockingWait(withTaskGroup<int>([](TaskGroup<int>& group) -> Async<std::vector<int>> {
        for (int i = 0; i < 3; ++i) group.addTask([i]() -> Async<int> { co_return i; });
        co_return co_await collect(group);
    }));
    // Sorted first, so that the check does not depend on the order in which the children finish.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2}));

    auto failed = blockingWait([]() -> Async<std::int64_t> {
        try {
            co_await withThrowingTaskGroup<int>([](TaskGroup<int>& group) -> Async<std::vector<int>> {
                auto [gate, open] = AsyncStream<int>::makeStream();
                group.addTask([]() -> Async<int> { co_return 1; });
                // This child fails only after its sibling has yielded to the gate, so the error
                // arises while the group is under way.
                group.addTask([g = gate]() -> Async<int> {
                    co_await g.next();
                    throw Error("Test.Group", 2);
                    co_return 0;
                });
                group.addTask([o = open]() -> Async<int> {
                    o.yield(1);
                    co_return 3;
                });
                co_return co_await collect(group);
            });
        } catch (const Error& e) {
            // Reports the code of the error that left the group; a result of 0 would mean that
            // nothing was thrown.
            co_return e.code();
        }
        co_return 0;
    }());
    EXPECT_EQ(failed, 2);
}

}  // namespace
}  // namespace nvk
