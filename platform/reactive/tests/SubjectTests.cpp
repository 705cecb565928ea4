/*
 * Covers the subjects themselves: who receives a value, how demand limits delivery, what callbacks
 * may do during a send, and how subscriptions end. Subscribers are a small Recorder for exact
 * demand, sink where a token controls the lifetime, and the async iterator from values(). Most
 * checks compare the collected values and then subscriberCount(), which must fall to zero once the
 * subscribers have finished or cancelled.
 */
#include "nvk/AnyPublisher.h"
#include "nvk/BlockingWait.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/PublisherValues.h"
#include "nvk/Sink.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace subject_tests {

// A subscriber that asks for a fixed demand and records what it got.
template <class T, class F = Never>
struct Recorder final : Subscriber<T, F> {
    explicit Recorder(Demand first, Demand more = Demand::none()) : initial(first), perValue(more) {}
    void receive(std::shared_ptr<Subscription> s) override {
        subscription = s;
        if (!initial.isNone()) s->request(initial);
    }
    Demand receive(const T& v) override {
        values.push_back(v);
        return perValue;
    }
    void receive(const Completion<F>& c) override {
        ++completions;
        // Keeps only whether the stream failed, not the error itself.
        failed = c.isFailure();
    }
    Demand initial, perValue;
    std::shared_ptr<Subscription> subscription;
    std::vector<T> values;
    int completions = 0;
    bool failed = false;
};

TEST(SubjectTests, PassthroughDeliversOnlyAfterSubscribingAndWithinDemand) {
    PassthroughSubject<int> subject;
    // Sent before anyone has subscribed, so it is lost.
    subject.send(0);
    auto unlimited = std::make_shared<Recorder<int>>(Demand::unlimited());
    auto two = std::make_shared<Recorder<int>>(Demand::max(2));
    auto none = std::make_shared<Recorder<int>>(Demand::none());
    subject.subscribe(unlimited);
    subject.subscribe(two);
    subject.subscribe(none);
    for (int i = 1; i <= 4; ++i) subject.send(i);
    // Demand does not reach back: 1 to 4 passed while this subscriber wanted nothing, so its
    // single request is met by 5.
    none->subscription->request(Demand::max(1));
    subject.send(5);
    subject.sendCompletion(Completion<Never>::finished());
    subject.send(6);

    EXPECT_EQ(unlimited->values, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(two->values, (std::vector<int>{1, 2}));
    EXPECT_EQ(none->values, (std::vector<int>{5}));
    // A completion needs no demand, so even the recorders whose requests are used up receive it.
    for (auto* r : {unlimited.get(), two.get(), none.get()}) EXPECT_EQ(r->completions, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SubjectTests, SubscribersMaySendSubscribeAndCancelFromTheirCallbacks) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    std::vector<AnyCancellable> bag;
    // Declared before it is assigned, so that the closure can refer to its own token and cancel
    // it.
    AnyCancellable self;
    self = sink(subject, [&](const int& v) {
        seen.push_back(v);
        if (v < 3) subject.send(v + 1);  // re-entrant send on the same thread
        // Reached two sends deep, while 3 is still being delivered. The new sink must not receive
        // that 3 (there is no 103 in the list), and after the cancel the later 7 goes only to it,
        // as 107.
        if (v == 3) {
            sink(subject, [&](const int& w) { seen.push_back(100 + w); }).store(bag);
            self.cancel();
        }
    });
    subject.send(1);
    subject.send(7);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 107}));
    EXPECT_EQ(subject.subscriberCount(), 1u);
    bag.clear();
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SubjectTests, DroppingTheLastTokenCancelsTheSubscription) {
    PassthroughSubject<std::string, ErrorPtr> subject;
    int values = 0;
    {
        auto token = sink(subject, [](const Completion<ErrorPtr>&) {}, [&](const std::string&) { ++values; });
        auto copy = token;
        subject.send("a");
        // Replaces one of two tokens that share the subscription. The block's end drops the other,
        // so "a" and "b" are counted and "c" is not.
        token = AnyCancellable();
        subject.send("b");  // `copy` still holds it
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    subject.send("c");
    EXPECT_EQ(values, 2);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SubjectTests, CurrentValueArrivesAtFirstDemandAndLateSubscribersGetOnlyTheCompletion) {
    CurrentValueSubject<int> subject(1);
    auto lazy = std::make_shared<Recorder<int>>(Demand::none());
    subject.subscribe(lazy);
    subject.send(2);  // no demand yet: missed
    EXPECT_TRUE(lazy->values.empty());
    // The 2 is handed over now and uses the whole demand, so this recorder will not see the 3 sent
    // later.
    lazy->subscription->request(Demand::max(1));
    EXPECT_EQ(lazy->values, std::vector<int>{2});  // the value current at the demand

    std::vector<int> seen;
    auto token = sink(subject, [&](const int& v) { seen.push_back(v); });
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(subject.value(), 3);

    subject.sendCompletion(Completion<Never>::finished());
    // Ignored after the completion: it reaches nobody and leaves the stored value at 3.
    subject.send(4);
    EXPECT_EQ(subject.value(), 3);
    auto late = std::make_shared<Recorder<int>>(Demand::unlimited());
    subject.subscribe(late);
    EXPECT_TRUE(late->values.empty());
    EXPECT_EQ(late->completions, 1);
}

TEST(SubjectTests, AnyPublisherForwardsToTheWrappedSubject) {
    PassthroughSubject<int> subject;
    AnyPublisher<int, Never> erased = eraseToAnyPublisher(subject);
    int sum = 0;
    auto token = sink(erased, [&](const int& v) { sum += v; });
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(sum, 5);
}

TEST(SubjectTests, ValuesViewBuffersFromIteratorCreationAndFailsWithThePublishersError) {
    PassthroughSubject<int, ErrorPtr> subject;
    // The subscription is made here, not at the first next(); otherwise the values sent below
    // would be lost before the coroutine starts reading.
    auto it = values(subject).makeAsyncIterator();
    subject.send(1);
    subject.send(2);
    subject.sendCompletion(Completion<ErrorPtr>::failure(std::make_shared<Error>("Test", 7)));
    // The iterator is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, while captures would live in the lambda object. Both buffered values are read before
    // the failure is thrown, so got holds 1 and 2 when the error code 7 is returned.
    auto outcome = blockingWait([](decltype(it) iterator) -> Async<std::pair<std::vector<int>, std::int64_t>> {
        std::vector<int> got;
        try {
            while (auto v = co_await iterator.next()) got.push_back(*v);
        } catch (const Error& e) {
            co_return std::pair{got, e.code()};
        }
        // Reached only if the stream ends without an error; the 0 would make the code check fail.
        co_return std::pair{got, std::int64_t{0}};
    }(std::move(it)));
    EXPECT_EQ(outcome.first, (std::vector<int>{1, 2}));
    EXPECT_EQ(outcome.second, 7);
}

TEST(SubjectTests, DroppingOrCancellingTheValuesIteratorCancelsItsSubscription) {
    PassthroughSubject<int> subject;
    {
        auto it = values(subject).makeAsyncIterator();
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);

    auto view = values(subject);
    // How many values are counted depends on thread timing, so the result is discarded and only
    // the ending matters.
    Task<int> consumer([view]() -> Async<int> {
        int n = 0;
        auto it = view.makeAsyncIterator();
        while (co_await it.next()) ++n;
        co_return n;
    });
    // Senders on other threads race with the cancellation.
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            while (!stop.load()) subject.send(1);
        });
    }
    while (subject.subscriberCount() == 0) std::this_thread::yield();
    // The wait above makes sure the consumer has subscribed, so that there is a live subscription
    // to cancel while the senders are busy.
    consumer.cancel();
    (void)blockingWait(consumer);
    // Set only after the consumer has ended, so sends keep running throughout the cancellation.
    // The threads use subject and stop by reference and must be joined before the test returns.
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

}  // namespace
}  // namespace nvk
