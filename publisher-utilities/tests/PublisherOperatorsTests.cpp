/*
 * Checks the publisher operators by feeding subjects by hand and comparing what comes out. Most
 * cases go through collect, which subscribes first and then runs a callback that sends, because a
 * PassthroughSubject does not replay earlier values. The remaining tests hold their tokens
 * themselves, since they check when a subscription ends: with its owner, its stream or its
 * upstream.
 */
#include "nvk/BlockingWait.h"
#include "nvk/Just.h"
#include "nvk/MainExecutor.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/PublisherOperators.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk {
namespace publisher_operators_tests {

using Strings = std::vector<std::string>;

// Subscribes, runs drive, and returns what arrived by then; the subscription ends with the token
// on return. finished is written only if a completion arrives, and a failure writes false, so
// callers initialise it themselves.
template <class P>
std::vector<typename P::Output> collect(const P& publisher, const std::function<void()>& drive, bool* finished = nullptr) {
    std::vector<typename P::Output> out;
    auto token = sink(publisher, [&](const auto& c) { if (finished) *finished = c.isFinished(); },
                      [&](const typename P::Output& v) { out.push_back(v); });
    drive();
    return out;
}

TEST(PublisherOperatorsTests, WithPreviousPairsEachValueWithTheOneBefore) {
    PassthroughSubject<int> subject;
    bool finished = false;
    auto pairs = collect(withPrevious(subject), [&] {
        for (int v : {1, 2, 3}) subject.send(v);
        subject.sendCompletion(Completion<Never>::finished());
    }, &finished);
    using W = WithPrevious<int>;
    // The first value has no predecessor and is paired with nullopt rather than held back.
    EXPECT_EQ(pairs, (std::vector<W>{{std::nullopt, 1}, {1, 2}, {2, 3}}));
    EXPECT_TRUE(finished);
}

TEST(PublisherOperatorsTests, WithLatestFromEmitsOnlyForUpstreamValues) {
    PassthroughSubject<std::string> upstream, other;
    using Pair = std::pair<std::string, std::optional<std::string>>;
    auto pairs = collect(withLatestFrom(upstream, other), [&] {
        upstream.send("w");  // before other has a value
        other.send("a");
        upstream.send("x");
        other.send("b");
        other.send("b");  // the other stream alone: nothing
        upstream.send("y");
        upstream.send("y");  // the same value again is a new emission
    });
    // Each of the four upstream sends gives one pair holding the newest value of other at that
    // moment. The three sends on other alone give none.
    EXPECT_EQ(pairs, (std::vector<Pair>{{"w", std::nullopt}, {"x", "a"}, {"y", "b"}, {"y", "b"}}));
}

TEST(PublisherOperatorsTests, UniquedThenMapToVoidAndThrottleIfFalse) {
    PassthroughSubject<std::string> words;
    // Uniqueness is judged by the first letter, so avocado and apricot are dropped because apple
    // already used 'a'.
    auto firstLetters = collect(uniqued(words, [](const std::string& w) { return w.front(); }), [&] {
        for (const char* w : {"apple", "avocado", "banana", "apricot"}) words.send(w);
    });
    EXPECT_EQ(firstLetters, (Strings{"apple", "banana"}));

    PassthroughSubject<int> numbers;
    bool finished = false;
    // The values 1 and 2 are discarded; "x" appears once, after numbers finishes.
    auto next = collect(then(numbers, Just<std::string>("x")), [&] {
        numbers.send(1);
        numbers.send(2);
        numbers.sendCompletion(Completion<Never>::finished());
    }, &finished);
    EXPECT_EQ(next, Strings{"x"});
    EXPECT_TRUE(finished);

    PassthroughSubject<int, std::string> failing;
    std::optional<std::string> failure;
    // The second publisher never completes, so the failure seen here can only come from the first.
    auto token = sink(then(failing, PassthroughSubject<int, std::string>()),
                      [&](const Completion<std::string>& c) { failure = c.error(); }, [](const int&) {});
    failing.sendCompletion(Completion<std::string>::failure("stop"));
    EXPECT_EQ(failure, std::string("stop"));

    // numbers has already completed and drive sends nothing, so no Void values come out.
    auto voids = collect(mapToVoid(numbers), [&] {});
    EXPECT_TRUE(voids.empty());

    PassthroughSubject<int> fast;
    auto unthrottled = collect(throttleIf(fast, false, Duration::seconds(1), MainExecutor::shared(), true), [&] {
        fast.send(1);
        fast.send(2);
    });
    EXPECT_EQ(unthrottled, (std::vector<int>{1, 2}));  // at once, without a turn of the executor
}

struct Target {
    int value = 0;
};

struct Owner final : DeallocationObservable {};

TEST(PublisherOperatorsTests, AssignWeaklyNeverKeepsTheObjectAliveAndCancelOnDeinitEndsWithTheOwner) {
    PassthroughSubject<int> subject;
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weak = target;
    auto token = assignWeakly(subject, &Target::value, target);
    subject.send(3);
    EXPECT_EQ(target->value, 3);
    // Drops the only strong reference the test holds. The weak pointer expires at once only if the
    // live subscription holds no strong one.
    target.reset();
    EXPECT_TRUE(weak.expired());
    subject.send(4);  // dropped quietly

    auto owner = std::make_shared<Owner>();
    int seen = 0;
    // The token is handed over to the owner's lifetime, so resetting the owner cancels it: 5 is
    // counted and 6 is not.
    cancelOnDeinit(sink(subject, [&](const int&) { ++seen; }), *owner);
    subject.send(5);
    owner.reset();
    subject.send(6);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(subject.subscriberCount(), 1u);  // only assignWeakly's
}

TEST(PublisherOperatorsTests, OrJustNilWrapsPresentPublishersAndStandsInForAbsentOnes) {
    bool finished = false;
    // With no publisher the operator itself sends one nullopt and finishes.
    auto absent = collect(orJustNil(std::optional<PassthroughSubject<int>>()), [] {}, &finished);
    EXPECT_EQ(absent, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_TRUE(finished);
    PassthroughSubject<int, std::string> subject;
    auto present = collect(orJustNil(std::optional(subject)), [&] { subject.send(2); });
    EXPECT_EQ(present, (std::vector<std::optional<int>>{2}));
}

// Takes the stream by value, so the stream dies with the coroutine and its subscription is
// cancelled. The loop also ends when next() returns empty, which gives fewer than two values if
// the upstream finishes early.
Async<std::vector<int>> takeTwo(AsyncStream<int> stream) {
    std::vector<int> got;
    while (auto v = co_await stream.next()) {
        got.push_back(*v);
        if (got.size() == 2) break;
    }
    co_return got;
}

TEST(PublisherOperatorsTests, AsyncStreamEndsWithTheUpstreamAndStoppingCancelsTheSubscription) {
    PassthroughSubject<int> subject;
    {
        auto stream = asyncStream(subject);
        // Sent before anything awaits the stream, so the values have to be buffered. The third is
        // never read.
        for (int v : {1, 2, 3}) subject.send(v);
        EXPECT_EQ(blockingWait(takeTwo(std::move(stream))), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);

    auto finished = asyncStream(subject);
    subject.send(7);
    // The buffered 7 is still delivered after the completion; the next read is empty and ends the
    // loop with one element.
    subject.sendCompletion(Completion<Never>::finished());
    EXPECT_EQ(blockingWait(takeTwo(std::move(finished))), (std::vector<int>{7}));
}

}  // namespace publisher_operators_tests
}  // namespace nvk
