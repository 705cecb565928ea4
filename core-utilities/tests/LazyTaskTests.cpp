/*
 * Checks two kinds of value made on first demand. LazyTask runs an asynchronous operation once and
 * shares its result or its error with the callers, while ResettableLazy computes on the spot and
 * can be cleared so that the next read computes again. Streams serve as gates that hold a run
 * until the test lets it go, and shared counters show how often the operation ran.
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/LazyTask.h"
#include "nvk/ResettableLazy.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace nvk {
namespace lazy_task_tests {

TEST(LazyTaskTests, ConcurrentRequestsShareOneRunStartedByTheFirst) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto [gate, open] = AsyncStream<int>::makeStream();
    auto lazy = std::make_shared<LazyTask<int>>([runs, gate = gate]() -> Async<int> {
        runs->fetch_add(1);
        co_await gate.next();  // held until every caller waits
        co_return 42;
    });
    EXPECT_EQ(runs->load(), 0);  // creating it runs nothing

    std::vector<Task<int>> callers;
    for (int i = 0; i < 10; ++i) callers.emplace_back([lazy]() { return lazy->value(); });
    // One value is enough because a single run waits at the gate; a second run would find nothing
    // left to take.
    open.yield(1);
    for (auto& caller : callers) EXPECT_EQ(blockingWait(caller), 42);
    // This request comes after the run has finished and must get the kept result without a new
    // run.
    EXPECT_EQ(blockingWait(lazy->value()), 42);
    EXPECT_EQ(runs->load(), 1);
}

TEST(LazyTaskTests, AFailureIsKeptAndNeverRetried) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto lazy = std::make_shared<LazyTask<int>>([runs]() -> Async<int> {
        runs->fetch_add(1);
        // The error code is the run count, so a retry would carry 2 and fail the check for 1
        // below.
        throw Error("Test.Lazy", runs->load());
        // Never reached, but its presence makes the lambda a coroutine, so the throw happens
        // inside the coroutine body.
        co_return 0;
    });
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            blockingWait(lazy->value());
            FAIL() << "expected the operation's error";
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), "Test.Lazy");
            EXPECT_EQ(e.code(), 1);  // the first run's error, every time
        }
    }
    EXPECT_EQ(runs->load(), 1);
}

TEST(LazyTaskTests, CancellingACallerDoesNotCancelTheSharedRun) {
    auto [gate, open] = AsyncStream<int>::makeStream();
    auto lazy = std::make_shared<LazyTask<bool>>([gate = gate]() -> Async<bool> {
        co_await gate.next();
        // The run reports its own cancellation state, so a false result shows that the caller's
        // cancel did not reach it.
        co_return isTaskCancelled();
    });
    Task<bool> cancelled([lazy]() { return lazy->value(); });
    Task<bool> other([lazy]() { return lazy->value(); });
    // Cancelled while the gate is still closed, so the shared run cannot have finished yet.
    cancelled.cancel();
    open.yield(1);
    EXPECT_FALSE(blockingWait(cancelled));  // still got the shared value, from an uncancelled run
    EXPECT_FALSE(blockingWait(other));
}

TEST(LazyTaskTests, ARequestOutlivesTheLastOwnerOfTheLazyTask) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto lazy = std::make_shared<LazyTask<int>>([runs]() -> Async<int> {
        runs->fetch_add(1);
        co_return 7;
    });
    // The request starts when awaited; by then nobody holds the lazy task
    // but the request itself.
    Async<int> request = lazy->value();
    lazy.reset();
    // The request is moved in because it is the only thing still keeping the operation alive.
    EXPECT_EQ(blockingWait(std::move(request)), 7);
    EXPECT_EQ(runs->load(), 1);
}

TEST(ResettableLazyTests, ComputesOnFirstReadKeepsAndRecomputesAfterReset) {
    int calls = 0;
    // Each computation gives ten times its call number, so 10 and 20 show which call produced the
    // value.
    ResettableLazy<int> lazy([&] { return ++calls * 10; });
    EXPECT_FALSE(lazy.hasValue());
    EXPECT_EQ(lazy.wrappedValue(), 10);
    EXPECT_EQ(lazy.wrappedValue(), 10);
    EXPECT_EQ(calls, 1);
    lazy.reset();
    EXPECT_EQ(lazy.wrappedValue(), 20);
    EXPECT_EQ(calls, 2);
    lazy.reset();
    lazy.setWrappedValue(7);
    EXPECT_EQ(lazy.wrappedValue(), 7);
    lazy.modify([](int& v) { v += 1; });
    EXPECT_EQ(lazy.wrappedValue(), 8);
    EXPECT_EQ(calls, 2);
}

}  // namespace lazy_task_tests
}  // namespace nvk
