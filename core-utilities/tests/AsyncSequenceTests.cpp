/*
 * Checks type-erased and prepended asynchronous sequences by running them to their end from
 * ordinary test threads. Test coroutines pull elements with next() and collect them in vectors,
 * while blockingWait holds the test until the coroutine is done. Streams that stay empty until the
 * test yields into them serve as gates, which fixes the order of events without sleeping. The
 * cases cover separate passes, shared iterators, errors, cancellation and long buffered runs.
 */
#include "AsyncTestSequences.h"

#include "nvk/AnyAsyncSequence.h"
#include "nvk/AsyncCollect.h"
#include "nvk/AsyncPrependSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/PublisherAsyncSequence.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace nvk {
namespace async_sequence_tests {

using test_support::ListSequence;
using test_support::testError;

// Reads the whole sequence and blocks the calling thread meanwhile, so the sequence must end by
// itself.
template <class S>
std::vector<AsyncSequenceElement<S>> drain(S sequence) {
    return blockingWait(collect(std::move(sequence)));
}

TEST(AsyncSequenceTests, ErasedSequenceYieldsTheBaseAndEachIteratorStartsANewPass) {
    ListSequence<int> base({1, 2, 3});
    auto erased = eraseToAnyAsyncSequence(base);
    EXPECT_EQ(drain(erased), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain(erased), (std::vector<int>{1, 2, 3}));
    // Each drain made one iterator on the base. The count is read through a pointer, so base sees
    // iterators made from the erased copy.
    EXPECT_EQ(base.iteratorsMade->load(), 2);
}

TEST(AsyncSequenceTests, ErasedIteratorCopiesAdvanceOneIteratorAndErrorsPassThroughUnchanged) {
    ListSequence<int> base({1, 2}, testError(42));
    auto it = eraseToAnyAsyncSequence(base).makeAsyncIterator();
    auto copy = it;
    // The iterators are passed as parameters because those are stored in the coroutine frame;
    // captures would live in the lambda object instead.
    auto codes = blockingWait([](decltype(it) a, decltype(it) b) -> Async<std::vector<std::int64_t>> {
        std::vector<std::int64_t> out;
        out.push_back(*co_await a.next());
        out.push_back(*co_await b.next());  // the copy continues where `a` stopped
        try {
            co_await a.next();
        } catch (const Error& e) {
            out.push_back(e.code());
        }
        co_return out;
    }(it, copy));
    EXPECT_EQ(codes, (std::vector<std::int64_t>{1, 2, 42}));
}

TEST(AsyncSequenceTests, ErasedTaskGroupYieldsChildResultsInCompletionOrder) {
    auto results = blockingWait(withTaskGroup<int>([](TaskGroup<int>& group) -> Async<std::vector<int>> {
        // Child 1 waits for gate 1, child 2 for gate 2; each gate opens only
        // after the previous result was taken, so completion order is 3, 2, 1.
        auto [gate2, open2] = AsyncStream<int>::makeStream();
        auto [gate1, open1] = AsyncStream<int>::makeStream();
        group.addTask([g = gate1]() -> Async<int> { co_await g.next(); co_return 1; });
        group.addTask([g = gate2]() -> Async<int> { co_await g.next(); co_return 2; });
        group.addTask([]() -> Async<int> { co_return 3; });
        AnyAsyncSequence<int, Never> sequence(group);
        auto it = sequence.makeAsyncIterator();
        std::vector<int> out;
        out.push_back(*co_await it.next());
        open2.yield(0);
        out.push_back(*co_await it.next());
        open1.yield(0);
        out.push_back(*co_await it.next());
        // The group has no children left, so this next() must report the end; a -1 in the result
        // would break the comparison.
        if (co_await it.next()) out.push_back(-1);
        co_return out;
    }));
    EXPECT_EQ(results, (std::vector<int>{3, 2, 1}));
}

TEST(AsyncSequenceTests, ErasedPublisherBuffersFromIteratorCreation) {
    PassthroughSubject<std::string> subject;
    auto it = eraseToAnyAsyncSequence(subject).makeAsyncIterator();
    // Both elements are sent before anything awaits next(), so the subscription and its buffer
    // must exist as soon as makeAsyncIterator returns.
    subject.send("a");
    subject.send("b");
    subject.sendCompletion(Completion<Never>::finished());
    auto got = blockingWait([](decltype(it) i) -> Async<std::vector<std::string>> {
        std::vector<std::string> out;
        while (auto v = co_await i.next()) out.push_back(*v);
        co_return out;
    }(it));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST(AsyncSequenceTests, PrependPutsTheProducedElementsFirst) {
    ListSequence<std::string> base({"c", "d"});
    struct Case {
        const char* name;
        std::vector<std::string> prepended;
        std::vector<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{{"list", {"a", "b"}, {"a", "b", "c", "d"}}, {"empty", {}, {"c", "d"}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drain(prepend(base, [p = c.prepended] { return p; })), c.expected);
    }
    // A producer may also return an optional, which counts as one element or none.
    EXPECT_EQ(drain(prepend(base, [] { return std::optional<std::string>("z"); })), (std::vector<std::string>{"z", "c", "d"}));
    EXPECT_EQ(drain(prepend(base, [] { return std::optional<std::string>(); })), (std::vector<std::string>{"c", "d"}));
}

TEST(AsyncSequenceTests, PrependCallsItsProducerOncePerIteratorAtTheFirstNext) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto sequence = prepend(ListSequence<int>({3}), [calls] {
        calls->fetch_add(1);
        return std::vector<int>{1, 2};
    });
    auto it = sequence.makeAsyncIterator();
    // Making the iterator must not call the producer; that waits for the first next().
    EXPECT_EQ(calls->load(), 0);
    // Taken by reference, which is sound because blockingWait does not return before the coroutine
    // is done with it.
    auto first = blockingWait([](decltype(it)& i) -> Async<std::vector<int>> {
        std::vector<int> out;
        while (auto v = co_await i.next()) out.push_back(*v);
        // Drained: further calls go to the (ended) base, the producer is not asked again.
        if (co_await i.next()) out.push_back(-1);
        co_return out;
    }(it));
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(calls->load(), 1);
    // A second pass makes a new iterator, which asks the producer again, so the count goes from 1
    // to 2.
    EXPECT_EQ(drain(sequence), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(calls->load(), 2);
}

TEST(AsyncSequenceTests, PrependEndsAtOnceInACancelledTask) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto sequence = prepend(ListSequence<int>({3}), [calls] {
        calls->fetch_add(1);
        return std::vector<int>{1, 2};
    });
    auto [gate, open] = AsyncStream<int>::makeStream();
    // Nothing is yielded into the gate, so the task gets past it only through its cancellation.
    // This makes sure that the iterator's first next() runs in a cancelled task, however early or
    // late cancel() arrives.
    Task<std::optional<int>> task([sequence, gate = gate]() -> Async<std::optional<int>> {
        co_await gate.next();  // returns once cancelled
        auto it = sequence.makeAsyncIterator();
        co_return co_await it.next();
    });
    task.cancel();
    EXPECT_EQ(blockingWait(task), std::nullopt);
    // The producer was not even asked, so its elements were not produced and thrown away.
    EXPECT_EQ(calls->load(), 0);
    (void)open;
}

// Elements already buffered complete every await at once: however many
// there are, the reading task's stack stays as deep as for one.
TEST(AsyncSequenceTests, CollectsAMillionBufferedElementsThroughAnErasedSequence) {
    constexpr int kCount = 1'000'000;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    // The stream is filled and finished before reading starts, so no await during the drain has
    // anything to wait for.
    for (int i = 0; i < kCount; ++i) continuation.yield(i);
    continuation.finish();
    const auto elements = drain(eraseToAnyAsyncSequence(stream));
    ASSERT_EQ(elements.size(), std::size_t{kCount});
    EXPECT_EQ(elements.front(), 0);
    EXPECT_EQ(elements.back(), kCount - 1);
}

}  // namespace
}  // namespace nvk
