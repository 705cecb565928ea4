/*
 * Drives multicast streams end to end: values go in through send, yield or a property change, wait
 * in each subscriber's own buffer, and are read back by blocking the test thread. Thanks to that
 * buffering, the single-threaded tests can send first and read later without any timing. Order
 * matters: an AsyncSubject iterator sees only what is sent after it was made, and draining one
 * needs a stream that has ended, through finish or the release of the last copy of its source. Two
 * tests add real tasks and threads to cover cancellation and races.
 */
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStreamed.h"
#include "nvk/AsyncSubject.h"
#include "nvk/BlockingWait.h"
#include "nvk/StreamContinuations.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nvk {
namespace async_subject_tests {

// Takes `count` elements (fewer when the iteration ends first).
template <class Iterator>
auto take(Iterator& iterator, std::size_t count) {
    using T = typename std::remove_cvref_t<detail::AwaitResult<decltype(iterator.next())>>::value_type;
    // The iterator and count are passed as parameters, not captured, so the coroutine frame holds
    // them itself. The iterator goes by reference, so a later call continues where this one
    // stopped.
    return blockingWait([](Iterator& it, std::size_t n) -> Async<std::vector<T>> {
        std::vector<T> out;
        // The size is tested before awaiting, so asking for 5 elements never waits for a sixth
        // that an open stream might not deliver.
        while (out.size() < n) {
            auto v = co_await it.next();
            if (!v) break;
            out.push_back(*v);
        }
        co_return out;
    }(iterator, count));
}

template <class Iterator>
auto drainAll(Iterator& iterator) {
    // The largest size_t is a count that is never reached, so only the end of the iteration stops
    // the loop. On a stream that stays open this blocks forever.
    return take(iterator, static_cast<std::size_t>(-1));
}

TEST(AsyncSubjectTests, SubscribersGetOnlyLaterElementsEachInSendOrder) {
    AsyncSubject<int> subject;
    subject.send(1);
    auto first = subject.makeAsyncIterator();
    subject.send(2);
    auto second = subject.makeAsyncIterator();
    for (int i = 3; i <= 5; ++i) subject.send(i);
    subject.finish();
    // The first iterator was made between 1 and 2, the second between 2 and 3, so their buffers
    // start at 2 and 3.
    EXPECT_EQ(drainAll(first), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(drainAll(second), (std::vector<int>{3, 4, 5}));
}

TEST(AsyncSubjectTests, FinishDeliversBufferedElementsThenClosesForGood) {
    AsyncSubject<int> subject;
    auto early = subject.makeAsyncIterator();
    subject.send(1);
    subject.send(2);
    subject.finish();
    subject.finish();  // harmless
    subject.send(3);   // ignored
    EXPECT_EQ(drainAll(early), (std::vector<int>{1, 2}));
    // Subscribing after finish yields an iterator that ends at once and is not added to the
    // subscriber count.
    auto late = subject.makeAsyncIterator();
    EXPECT_EQ(drainAll(late), std::vector<int>{});
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(AsyncSubjectTests, DroppingEveryCopyEndsTheSubscribers) {
    // The optional lets the test destroy one handle at a chosen point while the copy lives on.
    std::optional<AsyncSubject<int>> subject(std::in_place);
    auto copy = *subject;
    auto it = subject->makeAsyncIterator();
    copy.send(7);
    subject.reset();
    copy.send(8);  // still alive through the copy
    { auto dropped = std::move(copy); }
    EXPECT_EQ(drainAll(it), (std::vector<int>{7, 8}));
}

TEST(AsyncSubjectTests, CancelledOrDroppedSubscribersAreRemoved) {
    AsyncSubject<int> subject;
    {
        auto dropped = subject.makeAsyncIterator();
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);

    std::atomic<int> received{0};
    Task<void> consumer([subject, &received]() -> Async<void> {
        auto it = subject.makeAsyncIterator();
        while (co_await it.next()) received.fetch_add(1);
    });
    while (subject.subscriberCount() == 0) std::this_thread::yield();
    // The loop above has to see the subscription first, because an element sent before it would be
    // lost.
    subject.send(1);
    consumer.cancel();
    blockingWait(consumer);
    EXPECT_EQ(subject.subscriberCount(), 0u);
    subject.send(2);
    // Cancellation may win or lose against the first element, so 0 and 1 are both right. The
    // second is sent after the consumer has ended and cannot count.
    EXPECT_LE(received.load(), 1);
}

TEST(AsyncSubjectTests, UnreadSubscriberKeepsEverything) {
    AsyncSubject<int> subject;
    auto it = subject.makeAsyncIterator();
    for (int i = 0; i < 1000; ++i) subject.send(i);
    subject.finish();
    EXPECT_EQ(drainAll(it).size(), 1000u);
}

TEST(AsyncSubjectTests, ConcurrentSendsSubscribesAndCancellationsAreSafe) {
    AsyncSubject<int> subject;
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            while (!stop.load()) subject.send(1);
        });
    }
    for (int round = 0; round < 50; ++round) {
        Task<void> consumer([subject]() -> Async<void> {
            auto it = subject.makeAsyncIterator();
            for (int n = 0; n < 10 && co_await it.next(); ++n) {
            }
        });
        // Odd rounds cancel at an arbitrary moment. Even rounds need ten elements to complete, so
        // the senders must keep running until the loop is over.
        if (round % 2) consumer.cancel();
        blockingWait(consumer);
    }
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(AsyncSubjectTests, RegistryForgetsTerminatedStreamsAndFinishesTheRestWhenDestroyed) {
    auto registry = StreamContinuations<int>::make();
    auto kept = registry->makeStream(StreamBufferingPolicy::unbounded());
    auto bounded = registry->makeStream(StreamBufferingPolicy::bufferingNewest(1));
    EXPECT_EQ(registry->count(), 2u);
    registry->yield(1);
    registry->yield(2);
    // Finishing removes the stream from the registry but leaves its buffer readable. That buffer
    // holds one element, so 2 has already pushed out 1.
    bounded.continuation.finish();
    EXPECT_EQ(registry->count(), 1u);
    // Destroying the registry ends the kept stream; without this, draining it below would block.
    registry.reset();
    auto keptIt = kept.stream.makeAsyncIterator();
    auto boundedIt = bounded.stream.makeAsyncIterator();
    EXPECT_EQ(drainAll(keptIt), (std::vector<int>{1, 2}));
    EXPECT_EQ(drainAll(boundedIt), std::vector<int>{2});
}

TEST(AsyncStreamedTests, SubscribersGetTheCurrentValueThenEveryChange) {
    AsyncStreamed<int> property(1);
    auto early = property.stream().makeAsyncIterator();
    property = 2;
    property = 2;  // equal values are broadcast too
    property.modify([](int& v) { v += 1; });
    auto late = property.stream().makeAsyncIterator();
    property = 4;
    // The property is still alive and its streams open, so exact counts are taken instead of
    // draining. The 3 comes from modify adding 1 to 2, and is the current value when the late
    // iterator subscribes.
    EXPECT_EQ(take(early, 5), (std::vector<int>{1, 2, 2, 3, 4}));
    EXPECT_EQ(take(late, 2), (std::vector<int>{3, 4}));
}

TEST(AsyncStreamedTests, CopiesShareSubscribersAndTheLastCopyEndsThem) {
    auto property = std::make_optional<AsyncStreamed<std::string>>("a");
    auto it = property->stream().makeAsyncIterator();
    auto copy = *property;
    copy = std::string("b");
    EXPECT_EQ(property->wrappedValue(), "a");  // each copy keeps its own value
    property.reset();
    copy = std::string("c");
    { auto gone = std::move(copy); }
    EXPECT_EQ(drainAll(it), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AsyncStreamedTests, FailedModificationNotifiesNobody) {
    AsyncStreamed<int> property(1);
    auto it = property.stream().makeAsyncIterator();
    // The 5 written before the throw is never broadcast, so the subscriber goes straight from 1 to
    // 6.
    EXPECT_THROW(property.modify([](int& v) {
        v = 5;
        throw std::runtime_error("abandoned");
    }),
                 std::runtime_error);
    property = 6;
    EXPECT_EQ(take(it, 2), (std::vector<int>{1, 6}));
    EXPECT_EQ(property.continuations()->count(), 1u);
}

}  // namespace
}  // namespace nvk
