/*
 * Runs one coroutine through the library's main building blocks in turn; the values it collects
 * show by their order and content that each step gave its result to the next.
 */
#include "nvk/Concurrency.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvk {
namespace api_smoke_tests {

TEST(ConcurrencyApiTests, EveryBuildingBlockComposes) {
    auto result = blockingWait([]() -> Async<std::vector<int>> {
        std::vector<int> out;
        int sum = co_await withTaskGroup<int>([](TaskGroup<int>& group) -> Async<int> {
            // The children may finish in any order; the sum 1 + 2 + 3 = 6 does not depend on it.
            for (int i = 1; i <= 3; ++i) group.addTask([i]() -> Async<int> { co_return i; });
            int total = 0;
            while (auto v = co_await group.next()) total += *v;
            co_return total;
        });
        out.push_back(sum);
        // Resumed before the body has even returned.
        int fromContinuation = co_await withCheckedContinuation<int>([](CheckedContinuation<int> c) { c.resume(10); });
        out.push_back(fromContinuation);
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        continuation.yield(20);
        // Without finish() the loop below would wait for another value after 20.
        continuation.finish();
        while (auto v = co_await stream.next()) out.push_back(*v);
        auto serial = SerialExecutor::make("smoke");
        co_await serial->hop();
        // A hop that did not land on the serial executor shows up as -30 in the result.
        out.push_back(serial->isCurrent() ? 30 : -30);
        co_await sleep(Duration::milliseconds(1));
        int inner = co_await withTaskCancellationHandler(
            []() -> Async<int> { co_return 40; }(), [] {});
        out.push_back(inner);
        co_return out;
    }());
    EXPECT_EQ(result, (std::vector<int>{6, 10, 20, 30, 40}));
}

}  // namespace
}  // namespace nvk
