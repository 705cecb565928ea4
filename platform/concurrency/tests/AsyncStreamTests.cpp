/*
 * Checks what a stream's consumer receives, what each yield reports to the producer and when the
 * termination handler runs. Most cases make a stream and continuation pair, feed the continuation
 * from the test thread and read the other end through drain() and blockingWait(). The stream must
 * be finished, cancelled or out of producers for drain() to return. Where the consumer runs as a
 * task of its own, the test synchronises with it before judging the outcome.
 */
#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace nvk {
namespace async_stream_tests {

using Policy = StreamBufferingPolicy;

// Collects values until next() gives an empty optional. The stream is taken by value so that the
// coroutine frame holds its own handle across suspensions.
template <class Stream>
auto drain(Stream stream) -> Async<std::vector<typename Stream::Element>> {
    std::vector<typename Stream::Element> out;
    while (auto v = co_await stream.next()) out.push_back(*v);
    co_return out;
}

// Counts termination callbacks and remembers the last reason.
struct TerminationLog {
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::optional<StreamTermination> last;
    // The returned function points back at this log, so the log must outlive each termination that
    // can still call it.
    std::function<void(StreamTermination)> handler() {
        return [this](StreamTermination t) {
            calls.fetch_add(1);
            std::lock_guard lock(mutex);
            last = t;
        };
    }
};

TEST(AsyncStreamTests, BufferingPoliciesKeepDropAndReport) {
    struct Case {
        const char* name;
        Policy policy;
        std::vector<std::int64_t> remaining;  // per yield of 1..4; -1 = dropped
        std::vector<int> droppedValues;
        std::vector<int> received;
    };
    // An unbounded buffer reports the largest int64 as its remaining room, after each yield.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Traced for newest(2): 1 leaves room for one and 2 for none, then 3 pushes out 1 and 4 pushes
    // out 2. Those last two yields count as dropped although their own values stay, so the
    // consumer gets 3 and 4. With oldest(2) the same yields lose 3 and 4 themselves.
    std::vector<Case> cases = {
        {"unbounded", Policy::unbounded(), {kMax, kMax, kMax, kMax}, {}, {1, 2, 3, 4}},
        {"oldest(2)", Policy::bufferingOldest(2), {1, 0, -1, -1}, {3, 4}, {1, 2}},
        {"newest(2)", Policy::bufferingNewest(2), {1, 0, -1, -1}, {1, 2}, {3, 4}},
        {"oldest(0)", Policy::bufferingOldest(0), {-1, -1, -1, -1}, {1, 2, 3, 4}, {}},
        {"newest(0)", Policy::bufferingNewest(0), {-1, -1, -1, -1}, {1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = AsyncStream<int>::makeStream(c.policy);
        std::vector<std::int64_t> remaining;
        std::vector<int> dropped;
        for (int v = 1; v <= 4; ++v) {
            auto r = continuation.yield(v);
            if (r.isEnqueued()) {
                remaining.push_back(r.remaining());
            } else {
                ASSERT_TRUE(r.isDropped());
                remaining.push_back(-1);
                // The lost value, not always v: under the newest policy it is an older one from
                // the buffer.
                dropped.push_back(*r.dropped());
            }
        }
        // Finished before reading, so that drain() ends once the buffer is empty.
        continuation.finish();
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(dropped, c.droppedValues);
        EXPECT_EQ(blockingWait(drain(stream)), c.received);
    }
}

TEST(AsyncStreamTests, WaitingConsumerGetsValuesEvenWithAZeroBuffer) {
    auto [stream, continuation] = AsyncStream<int>::makeStream(Policy::bufferingOldest(0));
    auto [ready, readyContinuation] = AsyncStream<int>::makeStream();
    Task<std::optional<int>> consumer([stream = stream]() -> Async<std::optional<int>> { co_return co_await stream.next(); });
    // Keep yielding until the parked consumer takes one (a yield before it
    // parks is dropped).
    while (!consumer.isFinished()) {
        // Nothing can be stored with a limit of 0, so an enqueued result means the value went
        // straight to the waiting consumer.
        auto r = continuation.yield(7);
        if (r.isEnqueued()) break;
        std::this_thread::yield();
    }
    EXPECT_EQ(blockingWait(consumer), 7);
    (void)readyContinuation;
}

TEST(AsyncStreamTests, TerminationRunsOnceAtFinishAndLaterYieldsAreTerminated) {
    TerminationLog log;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.setOnTermination(log.handler());
    continuation.yield(1);
    continuation.finish();
    // The second finish must not run the handler again; the count below stays at 1.
    continuation.finish();
    EXPECT_TRUE(continuation.yield(2).isTerminated());
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_TRUE(log.last->isFinished());
    // Buffered values survive finish.
    EXPECT_EQ(blockingWait(drain(stream)), std::vector<int>{1});
    EXPECT_EQ(log.calls.load(), 1);

    // Installed after termination: runs at once with the reason.
    TerminationLog late;
    continuation.setOnTermination(late.handler());
    EXPECT_EQ(late.calls.load(), 1);
    EXPECT_TRUE(late.last->isFinished());
}

TEST(AsyncStreamTests, CancellingTheConsumingTaskTerminatesOnce) {
    TerminationLog log;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.setOnTermination(log.handler());
    auto [parked, parkedContinuation] = AsyncStream<int>::makeStream();
    Task<std::vector<int>> consumer([stream = stream, p = parkedContinuation]() -> Async<std::vector<int>> {
        std::vector<int> got;
        // Tells the test that the consumer is running, so the cancel below does not hit a task
        // that has yet to start.
        p.yield(0);
        while (auto v = co_await stream.next()) got.push_back(*v);
        co_return got;
    });
    blockingWait([](AsyncStream<int> s) -> Async<void> { co_await s.next(); }(parked));
    continuation.yield(1);
    consumer.cancel();
    auto got = blockingWait(consumer);
    // The yield and the cancel race with the consumer: it may have taken the 1 or ended without
    // it, and both are right.
    EXPECT_LE(got.size(), 1u);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_TRUE(log.last->isCancelled());
    EXPECT_TRUE(continuation.yield(2).isTerminated());
    // The stream has already ended by cancellation, so this finish must not be reported as a
    // second termination.
    continuation.finish();
    EXPECT_EQ(log.calls.load(), 1);
}

TEST(AsyncStreamTests, DroppingTheConsumerTerminatesAndDroppingTheProducerFinishes) {
    TerminationLog log;
    {
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        continuation.setOnTermination(log.handler());
        continuation.yield(1);
        {
            // Takes over the consumer handle and drops it at the end of this scope, while the
            // producer is still there to see the result.
            auto gone = std::move(stream);
        }
        EXPECT_TRUE(continuation.yield(2).isTerminated());
    }
    EXPECT_EQ(log.calls.load(), 1);
    // Losing the consumer is reported as a cancellation, not as a finish.
    EXPECT_TRUE(log.last->isCancelled());

    // The last producer handle going away ends the consumer's iteration.
    auto made = AsyncStream<int>::makeStream();
    auto stream = made.stream;
    {
        auto producer = std::move(made.continuation);
        // Yielded before the handle goes away: the buffered 5 must still arrive ahead of the end.
        producer.yield(5);
    }
    EXPECT_EQ(blockingWait(drain(stream)), std::vector<int>{5});
}

TEST(AsyncStreamTests, ValuesFromManyThreadsAllArriveInPerThreadOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    Task<std::vector<int>> consumer([stream = stream]() -> Async<std::vector<int>> { co_return co_await drain(stream); });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([c = continuation, t] {
            // Each value carries its thread: item 5 of thread 2 is 2 * 2000 + 5 = 4005, and 4005 /
            // 2000 gives back 2.
            for (int i = 0; i < kPerThread; ++i) c.yield(t * kPerThread + i);
        });
    }
    // Joined before finish(), since a yield after it would be refused and its value lost.
    for (auto& p : producers) p.join();
    continuation.finish();
    auto got = blockingWait(consumer);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // -1 lies below the first value of each thread, including the 0 of thread 0.
    std::vector<int> lastPerThread(kThreads, -1);
    for (int v : got) {
        int t = v / kPerThread;
        // Strictly rising values within a thread rule out repeats as well as reordering, so
        // together with the size check nothing is missing. The order between threads is left open.
        EXPECT_GT(v, lastPerThread[t]);
        lastPerThread[t] = v;
    }
}

TEST(AsyncStreamTests, ThrowingStreamDeliversBufferedValuesThenTheErrorOnce) {
    TerminationLog log;
    auto [stream, continuation] = AsyncThrowingStream<int>::makeStream();
    continuation.setOnTermination(log.handler());
    continuation.yield(1);
    auto error = std::make_shared<Error>("Tests", 3, "broken");
    continuation.finish(error);
    auto outcome = blockingWait([](AsyncThrowingStream<int> s) -> Async<std::vector<int>> {
        std::vector<int> got;
        try {
            while (auto v = co_await s.next()) got.push_back(*v);
        } catch (const Error& e) {
            // Negated so that the error's code 3 shows up as -3 and cannot be taken for a yielded
            // value.
            got.push_back(static_cast<int>(-e.code()));
        }
        // After the error the stream just ends.
        if (!(co_await s.next())) got.push_back(0);
        co_return got;
    }(stream));
    // The buffered value, then the error, then 0 for a next() that returned empty instead of
    // throwing again.
    EXPECT_EQ(outcome, (std::vector<int>{1, -3, 0}));
    EXPECT_EQ(log.calls.load(), 1);
    // Compares pointers: the handler gets the very error object that was passed to finish().
    EXPECT_EQ(log.last->error(), error);
}

TEST(AsyncStreamTests, BuildClosureAndUnfolding) {
    AsyncStream<int> built([](AsyncStream<int>::Continuation c) {
        c.yield(1);
        c.yield(2);
        c.finish();
    });
    EXPECT_EQ(blockingWait(drain(built)), (std::vector<int>{1, 2}));

    auto counter = std::make_shared<int>(0);
    auto unfolded = AsyncStream<int>::unfolding([counter]() -> Async<std::optional<int>> {
        // The count lives outside the closure's frames, so it carries over from call to call: 1,
        // 2, 3, then the empty optional that ends the stream.
        if (*counter == 3) co_return std::nullopt;
        co_return ++*counter;
    });
    EXPECT_EQ(blockingWait(drain(unfolded)), (std::vector<int>{1, 2, 3}));
    // A second pass over the ended stream gives nothing; it does not start over.
    EXPECT_EQ(blockingWait(drain(unfolded)), std::vector<int>{});
}

}  // namespace
}  // namespace nvk
