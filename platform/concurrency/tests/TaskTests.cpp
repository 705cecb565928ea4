/*
 * Checks the life of a single task: its result or error, its name and priority, cancellation, and
 * where it resumes after an await. Small coroutines supply known values, and blockingWait() brings
 * each outcome back to the test thread. The last two tests repeat an await many times, one to
 * expose stack growth and the other to meet different timings between two executors.
 */
#include "nvk/Async.h"
#include "nvk/BlockingWait.h"
#include "nvk/Cancellation.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/MainExecutor.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace nvk {
namespace task_tests {

Async<int> add(int a, int b) { co_return a + b; }

Async<int> nested() {
    // 1 + 2 gives 3, and 3 + 4 gives the 7 that the tests below expect.
    int x = co_await add(1, 2);
    int y = co_await add(x, 4);
    co_return y;
}

TEST(TaskTests, RunsOperationAndReturnsValue) {
    Task task([]() -> Async<int> { co_return co_await nested(); });
    EXPECT_EQ(blockingWait(task), 7);
    EXPECT_TRUE(task.isFinished());
}

TEST(TaskTests, VoidTaskAndCapturesLiveAsLongAsTheTask) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    Task<void> task([counter]() -> Async<void> {
        counter->fetch_add(1);
        co_return;
    });
    blockingWait(task);
    EXPECT_EQ(counter->load(), 1);
}

TEST(TaskTests, FailingTaskRethrowsFromValue) {
    Task<int> task([]() -> Async<int> {
        throw std::runtime_error("boom");
        co_return 0;
    });
    EXPECT_THROW(blockingWait(task), std::runtime_error);
    // The outcome stays with the task after the first wait has thrown, and result() returns it as
    // a value instead of rethrowing.
    auto result = blockingWait(task.result());
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error()->description(), "boom");
}

TEST(TaskTests, AwaitingAnotherTasksValue) {
    Task<std::string> inner([]() -> Async<std::string> { co_return "inner"; });
    Task outer([inner]() -> Async<std::string> { co_return (co_await inner.value()) + "+outer"; });
    EXPECT_EQ(blockingWait(outer), "inner+outer");
}

TEST(TaskTests, NameAndPriorityAreRecordedAndInherited) {
    Task<std::string> task({.name = "worker", .priority = TaskPriority::userInitiated}, []() -> Async<std::string> {
        // The child is given no options, so the priority it reports comes from the task that
        // creates it.
        Task<TaskPriority> child([]() -> Async<TaskPriority> { co_return currentTaskPriority(); });
        auto childPriority = co_await child.value();
        co_return currentTaskName() + ":" + std::string(toString(childPriority));
    });
    // userInitiated and high compare equal, which is why the text below reads "high".
    EXPECT_EQ(task.priority(), TaskPriority::high);
    EXPECT_EQ(blockingWait(task), "worker:high");
}

TEST(TaskTests, CancelSetsTheFlagSeenInsideTheTask) {
    auto gate = std::make_shared<std::atomic<bool>>(false);
    Task<bool> task([gate]() -> Async<bool> {
        while (!gate->load()) co_await yieldNow();
        co_return isTaskCancelled();
    });
    // The gate opens only after the cancel; otherwise the body could finish before the flag was
    // set. The loop also shows that yieldNow() lets a cancelled task go on.
    task.cancel();
    gate->store(true);
    EXPECT_TRUE(blockingWait(task));
    EXPECT_TRUE(task.isCancelled());
}

// A body that ends without suspending lets its caller go on from the await
// in place: hundreds of thousands of such awaits in one loop need no more
// stack than one, whatever the build's optimisation.
TEST(TaskTests, AwaitsThatEndAtOnceKeepTheStackFlat) {
    Task<long> task([]() -> Async<long> {
        long sum = 0;
        // Each round awaits nested(), which awaits add() twice, so the loop makes 750,000 awaits
        // in total.
        for (int i = 0; i < 250'000; ++i) sum += co_await nested();
        co_return sum;
    });
    EXPECT_EQ(blockingWait(task), 7L * 250'000);
}

// The executor is taken by value, so the coroutine keeps its own reference across the hop.
Async<int> onExecutor(std::shared_ptr<SerialExecutor> executor, int value) {
    co_await executor->hop();
    co_return value;
}

// A body that hops away and ends there, before or after its caller's await
// has suspended, returns to the caller on the caller's executor.
TEST(TaskTests, ABodyThatHopsAwayReturnsToItsCallersExecutor) {
    auto home = SerialExecutor::make("home");
    auto away = SerialExecutor::makeWithOwnThread("away");
    Task<int> task({.executor = home}, [home, away]() -> Async<int> {
        int atHome = 0;
        // Whether the body ends before or after the caller has suspended depends on thread timing,
        // so many rounds are run to give both orders a chance.
        for (int i = 0; i < 2'000; ++i) {
            co_await onExecutor(away, i);
            // A round counts only if the task is back on home and has left away, so one wrong
            // resumption makes the total fall below 2,000.
            if (home->isCurrent() && !away->isCurrent()) ++atHome;
        }
        co_return atHome;
    });
    EXPECT_EQ(blockingWait(task), 2'000);
}

}  // namespace
}  // namespace nvk
