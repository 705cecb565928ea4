/*
 * Pushes values through the reactive sources and operators and checks what reaches the subscriber,
 * when it finishes and whether upstream is let go. A typical test subscribes a Recorder, through
 * record() or by hand when the demand has to be limited, then calls send() on a PassthroughSubject
 * and compares the recorded fields. The subject keeps no past values, so subscribing must come
 * before the first send. Delivery happens inside send(), which is why the checks can follow it
 * directly without waiting.
 */
#include "nvk/AnyPublisher.h"
#include "nvk/CombineLatest.h"
#include "nvk/Concatenate.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Deferred.h"
#include "nvk/Empty.h"
#include "nvk/Fail.h"
#include "nvk/First.h"
#include "nvk/Future.h"
#include "nvk/HandleEvents.h"
#include "nvk/Just.h"
#include "nvk/Map.h"
#include "nvk/Merge.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"
#include "Recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace nvk {
namespace operator_tests {

using test_support::record;
using test_support::Recorder;
using Ints = std::vector<int>;

TEST(OperatorTests, SourcesDeliverOnDemandAndFinish) {
    // Demand::none() makes the recorder skip its request while subscribing, so the empty list
    // shows that Just holds its value until asked. The later request for one brings both the 7 and
    // the completion.
    auto just = record<int>(Just<int>(7), Demand::none());
    EXPECT_TRUE(just->values.empty());
    just->subscription->request(Demand::max(1));
    EXPECT_EQ(just->values, Ints{7});
    EXPECT_TRUE(just->finished());

    // By default Empty completes as soon as it is subscribed to; with false it leaves the
    // subscriber without a completion.
    EXPECT_TRUE(record<int>(Empty<int>())->finished());
    EXPECT_EQ(record<int>(Empty<int>(false))->completions, 0);
    // The failure type must be spelled out for record() as well, since it defaults to Never and
    // would not match this publisher.
    auto failed = record<int, std::string>(Fail<int, std::string>("no"));
    EXPECT_EQ(failed->failure, std::string("no"));

    int made = 0;
    // The closure runs once per subscription, not when the Deferred is built: made is 0 before
    // anyone subscribes, the first recorder gets 1 and the second, from the same object, gets 2.
    Deferred deferred([&made] {
        ++made;
        return Just<int>(made);
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(record<int>(deferred)->values, Ints{1});
    EXPECT_EQ(record<int>(deferred)->values, Ints{2});
}

TEST(OperatorTests, FutureRunsOnceAndReplaysItsOutcomeToEverySubscriber) {
    int attempts = 0;
    // Keeps the promise after the closure has returned, so that the test can settle the future
    // later and from another thread. It is empty until the closure has run, which must have
    // happened before the dereference below.
    std::optional<Future<int, std::string>::Promise> promise;
    Future<int, std::string> future([&](Future<int, std::string>::Promise p) {
        ++attempts;
        promise = p;
    });
    auto early = record<int, std::string>(future);
    EXPECT_TRUE(early->values.empty());
    // Joining at once fixes the order: 5 is settled before the two later attempts, so they are
    // certain to be the ones that lose.
    std::thread([&] { (*promise)(5); }).join();
    (*promise)(6);  // ignored
    promise->fail("late");  // ignored
    auto late = record<int, std::string>(future);
    // One recorder subscribed before the future was settled and the other after it; both must end
    // with the same value and exactly one completion.
    for (auto* r : {early.get(), late.get()}) {
        EXPECT_EQ(r->values, Ints{5});
        EXPECT_TRUE(r->finished());
    }
    EXPECT_EQ(attempts, 1);

    // Here the promise is failed inside the closure itself, so the outcome exists before the
    // closure returns and must still reach the subscriber.
    Future<int, std::string> failing([](auto p) { p.fail("bad"); });
    auto r = record<int, std::string>(failing);
    EXPECT_TRUE(r->values.empty());
    EXPECT_EQ(r->failure, std::string("bad"));
}

// Each row pushes 1..6 through one operator chain.
TEST(OperatorTests, TransformingOperatorsOnOneSequence) {
    using Make = std::function<AnyPublisher<int, Never>(PassthroughSubject<int>)>;
    // Each operator chain has its own type, so make erases it to AnyPublisher to let all rows
    // share one table. It takes the subject by value; sends on the caller's object still arrive
    // because copies of a subject share their state.
    struct Row {
        const char* name;
        Make make;
        Ints input;
        Ints expected;
    };
    const Ints oneToSix{1, 2, 3, 4, 5, 6};
    // removeDuplicates compares with the last value it let through, not with the previous input.
    // In the predicate row 1 passes, 2 is dropped (2 - 1 == 1), 3 is compared with 1 and passes, 5
    // passes, 6 is dropped against 5, and 9 passes. Comparing 3 with the dropped 2 would have lost
    // it. scan does not emit its seed: 0 + 1 gives 1, then 1 + 2 gives 3.
    const std::vector<Row> rows{
        {"map", [](auto s) { return eraseToAnyPublisher(map(s, [](int v) { return v * 10; })); }, oneToSix, {10, 20, 30, 40, 50, 60}},
        {"compactMap", [](auto s) { return eraseToAnyPublisher(compactMap(s, [](int v) { return v % 2 ? std::optional<int>(v) : std::nullopt; })); }, oneToSix, {1, 3, 5}},
        {"filter", [](auto s) { return eraseToAnyPublisher(filter(s, [](int v) { return v > 4; })); }, oneToSix, {5, 6}},
        {"scan", [](auto s) { return eraseToAnyPublisher(scan(s, 0, [](int acc, int v) { return acc + v; })); }, oneToSix, {1, 3, 6, 10, 15, 21}},
        {"removeDuplicates", [](auto s) { return eraseToAnyPublisher(removeDuplicates(s)); }, {1, 1, 2, 2, 1, 3, 3}, {1, 2, 1, 3}},
        {"removeDuplicates by predicate", [](auto s) { return eraseToAnyPublisher(removeDuplicates(s, [](int a, int b) { return b - a == 1; })); }, {1, 2, 3, 5, 6, 9}, {1, 3, 5, 9}},
        {"prepend", [](auto s) { return eraseToAnyPublisher(prepend(s, -1, 0)); }, {1, 2}, {-1, 0, 1, 2}},
        {"append", [](auto s) { return eraseToAnyPublisher(append(s, Just<int>(99))); }, {1, 2}, {1, 2, 99}},
        {"first", [](auto s) { return eraseToAnyPublisher(first(s)); }, oneToSix, {1}},
        {"flatMap", [](auto s) { return eraseToAnyPublisher(flatMap(s, [](int v) { return prepend(Just<int>(v), -v); })); }, {1, 2}, {-1, 1, -2, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A completed subject delivers nothing more, so each row needs its own.
        PassthroughSubject<int> subject;
        auto r = record<int>(row.make(subject));
        for (int v : row.input) subject.send(v);
        // The append row depends on this: 99 comes only once the subject has finished. The first
        // row has already finished after its 1, and since finished() demands exactly one
        // completion, this one must not be passed on.
        subject.sendCompletion(Completion<Never>::finished());
        EXPECT_EQ(r->values, row.expected);
        EXPECT_TRUE(r->finished());
        EXPECT_EQ(subject.subscriberCount(), 0u);
    }
}

TEST(OperatorTests, DemandIsHonouredThroughDroppingAndBufferingOperators) {
    // A dropped value asks upstream for another, so two demanded values arrive.
    CurrentValueSubject<int> counter(0);
    // The subject's current 0 arrives on subscribing and uses one of the two demanded values. 1 is
    // dropped and replaced, 2 uses the second, and 4 and 6 then find no demand left.
    auto evens = std::make_shared<Recorder<int>>(Demand::max(2));
    filter(counter, [](int v) { return v % 2 == 0; }).subscribe(evens);
    for (int i = 1; i <= 6; ++i) counter.send(i);
    EXPECT_EQ(evens->values, (Ints{0, 2}));

    // merge queues what the subscriber has not asked for yet.
    PassthroughSubject<int> a, b;
    // The 1 uses up the whole demand, so 2 and 3 wait in the queue. The request for five releases
    // them in the order they were sent, across both sources.
    auto merged = std::make_shared<Recorder<int>>(Demand::max(1));
    merge(a, b).subscribe(merged);
    a.send(1);
    b.send(2);
    a.send(3);
    EXPECT_EQ(merged->values, Ints{1});
    merged->subscription->request(Demand::max(5));
    EXPECT_EQ(merged->values, (Ints{1, 2, 3}));
    // One finished source is not enough: merge completes when both have, and b could still send.
    a.sendCompletion(Completion<Never>::finished());
    EXPECT_EQ(merged->completions, 0);
    b.sendCompletion(Completion<Never>::finished());
    EXPECT_TRUE(merged->finished());

    // prepend carries unused demand over to the publisher behind it.
    PassthroughSubject<int> tail;
    // Of the three demanded values the prepended 0 takes one, which leaves two for tail. 1 and 2
    // use them up and 3 is lost, because nobody had asked for it when it was sent.
    auto prepended = std::make_shared<Recorder<int>>(Demand::max(3));
    prepend(tail, 0).subscribe(prepended);
    tail.send(1);
    tail.send(2);
    tail.send(3);
    EXPECT_EQ(prepended->values, (Ints{0, 1, 2}));
    // Recorders hold their subscriptions: end the unfinished ones.
    evens->subscription->cancel();
    prepended->subscription->cancel();
}

TEST(OperatorTests, CombineLatestWaitsForEverySourceFinishesWithAllAndFailsWithTheFirst) {
    PassthroughSubject<int, std::string> a;
    PassthroughSubject<std::string, std::string> b;
    PassthroughSubject<int, std::string> c;
    auto r = record<std::tuple<int, std::string, int>, std::string>(combineLatest(a, b, c));
    // Overwritten by the 2 before the other sources have spoken, so no combination ever contains
    // this 1.
    a.send(1);
    a.send(2);
    b.send("x");
    EXPECT_TRUE(r->values.empty());  // c has no value yet
    // The last missing value arrives and gives the first combination, {2, "x", 10}. From here on
    // each send gives exactly one more, with the newest values of the other two sources.
    c.send(10);
    b.send("y");
    a.send(3);
    using T = std::tuple<int, std::string, int>;
    EXPECT_EQ(r->values, (std::vector<T>{{2, "x", 10}, {2, "y", 10}, {3, "y", 10}}));
    // With a and c finished the result stays open, since b can still change the combination; it
    // completes when b does.
    a.sendCompletion(Completion<std::string>::finished());
    c.sendCompletion(Completion<std::string>::finished());
    EXPECT_EQ(r->completions, 0);
    b.send("z");  // a finished source still counts with its last value
    EXPECT_EQ(std::get<1>(r->values.back()), "z");
    b.sendCompletion(Completion<std::string>::finished());
    EXPECT_TRUE(r->finished());

    // A failure does not wait as a normal completion does: e ends the result at once, even though
    // it never sent a value and d is still running.
    PassthroughSubject<int, std::string> d, e;
    auto failing = record<std::tuple<int, int>, std::string>(combineLatest(d, e));
    d.send(1);
    e.sendCompletion(Completion<std::string>::failure("boom"));
    EXPECT_EQ(failing->failure, std::string("boom"));
    EXPECT_EQ(d.subscriberCount(), 0u);  // the other source is cancelled
    // Nothing may follow a failure: this value finds no subscriber, and the completion count stays
    // at one.
    d.send(2);
    EXPECT_TRUE(failing->values.empty());
    EXPECT_EQ(failing->completions, 1);
}

TEST(OperatorTests, CombineLatestWithoutDemandKeepsOnlyTheNewestCombination) {
    PassthroughSubject<int> a, b;
    // Without demand the combinations {1, 1} and {1, 2} cannot be delivered, and the second
    // replaces the first instead of queueing behind it. The request for three then yields {1, 2},
    // and the remaining demand lets {2, 2} through directly.
    auto r = std::make_shared<Recorder<std::tuple<int, int>>>(Demand::none());
    combineLatest(a, b).subscribe(r);
    a.send(1);
    b.send(1);
    b.send(2);
    EXPECT_TRUE(r->values.empty());
    r->subscription->request(Demand::max(3));
    a.send(2);
    EXPECT_EQ(r->values, (std::vector<std::tuple<int, int>>{{1, 2}, {2, 2}}));
    r->subscription->cancel();
}

TEST(OperatorTests, SubscriberSendingFromItsCallbackThroughAChain) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    // Sending 0 gives 1 after the map. The callback sends that 1 back in, which gives 2, and so on
    // until 4 ends the recursion. All of this happens inside the first send(), so an operator that
    // held a non-recursive lock while delivering would deadlock here.
    auto chain = map(filter(subject, [](int v) { return v < 100; }), [](int v) { return v + 1; });
    auto token = sink(chain, [&](const int& v) {
        // Recorded before the nested send; the other way round the list would come out reversed.
        seen.push_back(v);
        if (v < 4) subject.send(v);  // re-enters the same chain on this thread
    });
    subject.send(0);
    EXPECT_EQ(seen, (Ints{1, 2, 3, 4}));
}

TEST(OperatorTests, HandleEventsSeesEveryEventAndCancellationReachesUpstream) {
    PassthroughSubject<int> subject;
    std::vector<std::string> events;
    // The hooks write into events by reference, so events is declared ahead of the token and
    // outlives the subscription.
    EventHooks<int, Never> hooks;
    hooks.receiveSubscription = [&](const auto&) { events.push_back("subscription"); };
    hooks.receiveRequest = [&](Demand d) { events.push_back(d.isUnlimited() ? "request unlimited" : "request"); };
    hooks.receiveOutput = [&](int v) { events.push_back("value " + std::to_string(v)); };
    hooks.receiveCancel = [&] { events.push_back("cancel"); };
    // sink asks for unlimited demand as soon as it receives the subscription, which is why the
    // request is logged before any value.
    auto token = sink(handleEvents(subject, hooks), [](const int&) {});
    subject.send(4);
    token.cancel();
    // A second cancel must not reach the hook again: the expected log has a single "cancel", and
    // the 5 sent afterwards leaves no trace.
    token.cancel();
    subject.send(5);
    EXPECT_EQ(events, (std::vector<std::string>{"subscription", "request unlimited", "value 4", "cancel"}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(OperatorTests, SetFailureTypeAndFlatMapFailure) {
    PassthroughSubject<int> never;
    PassthroughSubject<int, std::string> inner;
    // A PassthroughSubject<int> cannot fail, while the inner one fails with a string;
    // setFailureType gives both the same failure type so that flatMap can join them. The captured
    // copy of inner shares its state with the local one, so the sends below reach the flattened
    // stream.
    auto r = record<int, std::string>(flatMap(setFailureType<std::string>(never), [inner](int) { return inner; }));
    never.send(1);
    inner.send(7);
    never.sendCompletion(Completion<Never>::finished());
    EXPECT_EQ(r->completions, 0);  // the inner publisher is still running
    inner.sendCompletion(Completion<std::string>::failure("inner"));
    EXPECT_EQ(r->values, Ints{7});
    EXPECT_EQ(r->failure, std::string("inner"));
}

TEST(OperatorTests, EndingASubscriptionReleasesTheWholeChain) {
    PassthroughSubject<int> a, b;
    // b feeds both sides of combineLatest, once through merge and once through map, so releasing
    // the chain means giving up two subscriptions on b and one on a.
    auto chain = flatMap(combineLatest(merge(a, b), map(b, [](int v) { return v; })),
                         [](const std::tuple<int, int>& t) { return Just<int>(std::get<0>(t)); });
    // Cancelling has to come first: it leaves the subjects usable for the second round, whereas
    // completing them ends them for good.
    for (bool viaCompletion : {false, true}) {
        SCOPED_TRACE(viaCompletion);
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        // After held.reset() the closure is the only owner of the integer, so watch expires
        // exactly when the chain has destroyed the closure.
        auto token = sink(chain, [held](const int& v) { *held += v; });
        held.reset();
        // Whichever side of combineLatest hears this first has to wait for the other, so one send
        // gives one combination, {1, 1}, and adds 1. The second round starts from no stored values
        // and gives 1 again.
        b.send(1);
        EXPECT_EQ(*watch.lock(), 1);
        if (viaCompletion) {
            // Both must finish: merge waits for a and b, and combineLatest waits for both of its
            // sides.
            a.sendCompletion(Completion<Never>::finished());
            b.sendCompletion(Completion<Never>::finished());
        } else {
            token.cancel();
        }
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(a.subscriberCount() + b.subscriberCount(), 0u);
    }
}

}  // namespace operator_tests
}  // namespace nvk
