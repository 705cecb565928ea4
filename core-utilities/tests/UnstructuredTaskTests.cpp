/*
 * Runs coroutines to their end with blockingWait and checks two helpers. orAsync must start its
 * fallback only when the optional is empty, and withUnstructuredTask must keep its operation away
 * from the caller's cancellation and executor. Both must hand an exception on to whoever waits.
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Cancellation.h"
#include "nvk/OptionalAsync.h"
#include "nvk/SerialExecutor.h"
#include "nvk/UnstructuredTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace nvk {
namespace unstructured_task_tests {

TEST(UnstructuredTaskTests, OrAsyncCallsTheFallbackOnlyForAnEmptyOptional) {
    // Both lambdas copy this pointer, so they add to one count: 0 after the two "kept" calls, 2
    // after the two empty ones.
    auto calls = std::make_shared<int>(0);
    auto optionalFallback = [calls]() -> Async<std::optional<std::string>> {
        ++*calls;
        co_return std::nullopt;
    };
    auto plainFallback = [calls]() -> Async<std::string> {
        ++*calls;
        co_return "fallback";
    };
    EXPECT_EQ(blockingWait(orAsync(std::optional<std::string>("kept"), optionalFallback)), "kept");
    EXPECT_EQ(blockingWait(orAsync(std::optional<std::string>("kept"), plainFallback)), "kept");
    EXPECT_EQ(*calls, 0);
    EXPECT_EQ(blockingWait(orAsync(std::optional<std::string>(), optionalFallback)), std::nullopt);
    EXPECT_EQ(blockingWait(orAsync(std::optional<std::string>(), plainFallback)), "fallback");
    EXPECT_EQ(*calls, 2);

    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of the awaited result.
    auto failing = []() -> Async<int> {
        throw std::logic_error("fallback failed");
        co_return 0;
    };
    EXPECT_THROW(blockingWait(orAsync(std::optional<int>(), failing)), std::logic_error);
    EXPECT_EQ(blockingWait(orAsync(std::optional<int>(3), failing)), 3);
}

TEST(UnstructuredTaskTests, OperationIsShieldedFromTheCallersCancellationAndRunsOffItsActor) {
    auto actor = SerialExecutor::make("caller");
    auto [go, goContinuation] = AsyncStream<int>::makeStream();
    // Each default is the opposite of what the test expects, so a field that is never written
    // fails its check.
    struct Seen {
        bool cancelledInside = true;
        bool onCallersActor = true;
        bool callerBackOnActor = false;
        bool callerCancelled = false;
    };
    Task<Seen> caller({.executor = actor}, [actor, go = go]() -> Async<Seen> {
        // Ends once this task is cancelled.
        while (co_await go.next()) {
        }
        auto operation = [actor]() -> Async<Seen> {
            Seen s;
            s.cancelledInside = isTaskCancelled();
            s.onCallersActor = actor->isCurrent();
            co_return s;
        };
        // The two fields set after this await describe the caller once it has resumed: back on its
        // actor and still cancelled.
        Seen seen = co_await withUnstructuredTask(operation);
        seen.callerBackOnActor = actor->isCurrent();
        seen.callerCancelled = isTaskCancelled();
        co_return seen;
    });
    // Must come before the wait: nothing is yielded into the stream, so without the cancel the
    // caller's loop would not end and blockingWait would not return.
    caller.cancel();
    auto seen = blockingWait(caller);
    EXPECT_FALSE(seen.cancelledInside);
    EXPECT_FALSE(seen.onCallersActor);
    EXPECT_TRUE(seen.callerBackOnActor);
    EXPECT_TRUE(seen.callerCancelled);
    (void)goContinuation;

    auto failing = []() -> Async<void> {
        throw std::runtime_error("operation");
        co_return;
    };
    EXPECT_THROW(blockingWait(withUnstructuredTask(failing)), std::runtime_error);
}

}  // namespace
}  // namespace nvk
