/*
 * Checks how a task group hands out its children's results and when it ends. Bodies add children,
 * then either collect them with next() or leave them to the group, which waits for them before its
 * own result is delivered. The cancellation tests let children sleep for an hour, so a group that
 * failed to cancel them would hang. Shared atomic counters record how many children got to their
 * end.
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Sleep.h"
#include "nvk/TaskGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nvk {
namespace task_group_tests {

TEST(TaskGroupTests, ReturnsChildResultsInCompletionOrder) {
    auto order = blockingWait(withTaskGroup<int>([](TaskGroup<int>& group) -> Async<std::vector<int>> {
        // Each child finishes only when released; releasing them one at a
        // time in the order 3, 2, 1 fixes the completion order.
        std::vector<AsyncStream<int>::Continuation> releases;
        // Child i waits on the stream whose continuation is stored at index i - 1.
        for (int i = 1; i <= 3; ++i) {
            auto [stream, continuation] = AsyncStream<int>::makeStream();
            releases.push_back(continuation);
            group.addTask([s = stream, i]() -> Async<int> {
                co_await s.next();
                co_return i;
            });
        }
        std::vector<int> got;
        for (int i = 3; i >= 1; --i) {
            // Finishing the stream ends the child's wait without a value. Taking its result before
            // releasing the next child keeps two children from finishing in either order: i = 3
            // releases index 2 and collects 3, then 2, then 1.
            releases[static_cast<std::size_t>(i - 1)].finish();
            got.push_back(*co_await group.next());
        }
        // With all three results taken, next() returns empty instead of waiting.
        EXPECT_FALSE(co_await group.next());
        co_return got;
    }));
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(TaskGroupTests, ChildErrorIsRethrownByNextAndResultKeepsIt) {
    auto outcome = blockingWait(withTaskGroup<int>([](TaskGroup<int>& group) -> Async<int> {
        group.addTask([]() -> Async<int> {
            throw std::runtime_error("child");
            // This line is not reached, but it makes the lambda a coroutine. Without it the
            // exception would leave the plain call itself instead of being stored as the child's
            // result.
            co_return 0;
        });
        // nextResult() delivers the failure as a value, so the body goes on and can inspect it.
        auto r = co_await group.nextResult();
        co_return r && r->isFailure() && r->error()->description() == "child" ? 1 : 0;
    }));
    EXPECT_EQ(outcome, 1);
    EXPECT_THROW(blockingWait(withThrowingTaskGroup<int>([](TaskGroup<int>& group) -> Async<int> {
                     group.addTask([]() -> Async<int> {
                         throw std::runtime_error("child");
                         co_return 0;
                     });
                     // Here next() rethrows the child's error inside the body, which lets it
                     // escape through the group to the waiting test.
                     while (co_await group.next()) {
                     }
                     co_return 0;
                 })),
                 std::runtime_error);
}

TEST(TaskGroupTests, BodyFailureCancelsAndAwaitsTheChildren) {
    auto sawCancel = std::make_shared<std::atomic<int>>(0);
    EXPECT_THROW(blockingWait(withTaskGroup<void>([sawCancel](TaskGroup<void>& group) -> Async<void> {
                     for (int i = 0; i < 3; ++i) {
                         group.addTask([sawCancel]() -> Async<void> {
                             try {
                                 co_await sleep(Duration::seconds(3600));
                             } catch (const CancellationError&) {
                                 // Counting in the handler shows that the child was woken by
                                 // cancellation and ran on to its end, not merely that it was
                                 // dropped.
                                 sawCancel->fetch_add(1);
                             }
                         });
                     }
                     // The body fails with its children unfinished; its own error is the one the
                     // caller sees, after they have ended.
                     throw std::runtime_error("body");
                     co_return;
                 })),
                 std::runtime_error);
    // The group did not end before its children.
    EXPECT_EQ(sawCancel->load(), 3);
}

TEST(TaskGroupTests, CancellingTheOwnerCancelsChildrenAndRemainingChildrenAreAwaited) {
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto [started, startedContinuation] = AsyncStream<int>::makeStream();
    Task<int> owner([finished, c = startedContinuation]() -> Async<int> {
        // The closure is a local of the owner's coroutine, so its captures stay alive while the
        // group is awaited.
        auto body = [finished, c](TaskGroup<void>& group) -> Async<int> {
            for (int i = 0; i < 4; ++i) {
                group.addTask([finished]() -> Async<void> {
                    try {
                        co_await sleep(Duration::seconds(3600));
                    } catch (const CancellationError&) {
                    }
                    // The increment comes after the caught cancellation, so it counts children
                    // that completed after being cancelled.
                    finished->fetch_add(1);
                });
            }
            // Sent after the loop, so the owner is cancelled only once all four children have been
            // added.
            c.yield(1);
            // Returns without awaiting; the group still waits for all four.
            co_return 4;
        };
        co_return co_await withTaskGroup<void>(body);
    });
    blockingWait([](AsyncStream<int> s) -> Async<void> { co_await s.next(); }(started));
    owner.cancel();
    // Cancellation alone does not replace the body's result: nothing throws out of the body, so 4
    // still arrives.
    EXPECT_EQ(blockingWait(owner), 4);
    EXPECT_EQ(finished->load(), 4);
}

TEST(TaskGroupTests, ChildrenAddedToACancelledGroupStartCancelled) {
    auto flags = blockingWait(withTaskGroup<bool>([](TaskGroup<bool>& group) -> Async<std::vector<bool>> {
        group.cancelAll();
        EXPECT_TRUE(group.isCancelled());
        // The refused child would have returned false, so the single true expected at the end also
        // shows that it did not run.
        EXPECT_FALSE(group.addTaskUnlessCancelled([]() -> Async<bool> { co_return false; }));
        // Plain addTask() still accepts a child after cancelAll(), but the child sees itself as
        // cancelled.
        group.addTask([]() -> Async<bool> { co_return isTaskCancelled(); });
        std::vector<bool> got;
        while (auto v = co_await group.next()) got.push_back(*v);
        EXPECT_TRUE(group.isEmpty());
        co_return got;
    }));
    EXPECT_EQ(flags, std::vector<bool>{true});
}

}  // namespace
}  // namespace nvk
