/*
 * Checks a subject that holds a current value and can be used from several threads, and the
 * DedupingPublished property whose projected publisher follows its writes. Sinks record deliveries
 * into plain vectors, which are then compared with the exact expected sequence. No executor has to
 * run, because delivery happens inside subscribe, send or setWrappedValue.
 */
#include "nvk/DedupingPublished.h"
#include "nvk/SendableCurrentValueSubject.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace sendable_current_value_subject_tests {

using Ints = std::vector<int>;

TEST(SendableCurrentValueSubjectTests, DeliversTheCurrentValueInsideSubscribeThenEachSendInOrder) {
    SendableCurrentValueSubject<int> subject(1);
    std::vector<std::string> log;
    auto token = sink(subject, [&](const int& v) {
        // The value being delivered is already the current one.
        log.push_back(std::to_string(v) + "/" + std::to_string(subject.value()));
    });
    EXPECT_EQ(log, std::vector<std::string>{"1/1"});
    subject.send(2);
    EXPECT_EQ(subject.value(), 2);
    subject.sendCompletion(Completion<Never>::finished());
    // After completion a send is ignored entirely: it is not delivered and does not replace the
    // stored 2.
    subject.send(3);
    EXPECT_EQ(subject.value(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"1/1", "2/2"}));
    int late = 0;
    bool lateFinished = false;
    // A subscriber that arrives after completion gets only the completion, not the last value.
    auto lateToken = sink(subject, [&](const Completion<Never>&) { lateFinished = true; }, [&](const int&) { ++late; });
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(lateFinished);
}

TEST(SendableCurrentValueSubjectTests, ASubscriberMaySendFromItsCallbackAndEveryoneSeesItBeforeTheOuterSendReturns) {
    SendableCurrentValueSubject<int> subject(0);
    Ints first, second;
    auto t1 = sink(subject, [&](const int& v) {
        first.push_back(v);
        // The check for 1 stops the recursion. t1 is served first, so its nested send of 2 reaches
        // both subscribers before the outer send gets to t2 with 1.
        if (v == 1) subject.send(2);
    });
    auto t2 = sink(subject, [&](const int& v) { second.push_back(v); });
    subject.send(1);
    EXPECT_EQ(first, (Ints{0, 1, 2}));
    EXPECT_EQ(second, (Ints{0, 2, 1}));  // the nested send overtakes the outer one here, as in the original
    EXPECT_EQ(subject.value(), 2);
}

TEST(SendableCurrentValueSubjectTests, ConcurrentSendersAreSeenInOneOrderByEverySubscriber) {
    SendableCurrentValueSubject<int> subject(0);
    // These vectors have no lock of their own; the test relies on the subject delivering one value
    // at a time.
    Ints a, b;
    auto ta = sink(subject, [&](const int& v) { a.push_back(v); });
    auto tb = sink(subject, [&](const int& v) { b.push_back(v); });
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) {
        threads.emplace_back([&subject, t] {
            // Makes every value unique, thread 2 sending 2000 to 2199 for example, so comparing
            // the vectors compares the true order.
            for (int i = 0; i < 200; ++i) subject.send(t * 1000 + i);
        });
    }
    for (auto& thread : threads) thread.join();
    // The initial 0 plus 4 threads times 200 sends.
    EXPECT_EQ(a.size(), 801u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(subject.value(), a.back());
}

TEST(SendableCurrentValueSubjectTests, AThrowingWithLockBodyReleasesTheLock) {
    SendableCurrentValueSubject<int> subject(5);
    EXPECT_THROW(subject.withLock([](const auto&) -> int { throw std::runtime_error("body"); }), std::runtime_error);
    std::atomic<int> read{0};
    // Reads from another thread because a lock left held by the exception would block it there and
    // hang the join.
    std::thread([&] { read = subject.value(); }).join();
    EXPECT_EQ(read.load(), 5);
    EXPECT_EQ(subject.withLockedValue([](const int& v) { return v * 2; }), 10);
}

// Each row writes the same values through one mode and records what the
// projected publisher delivered.
TEST(SendableCurrentValueSubjectTests, DedupingPublishedModes) {
    struct Row {
        DedupingPublishedMode mode;
        Ints expected;
    };
    // The sequence is 1 on subscribing, 1 written, 2 written and 2 again from the empty modify.
    // Only removeDuplicates shortens it to {1, 2}; assertDuplicates still delivers the repeats.
    const std::vector<Row> rows{
        {DedupingPublishedMode::removeDuplicates, {1, 2}},
        {DedupingPublishedMode::assertDuplicates, {1, 1, 2, 2}},
        {DedupingPublishedMode::disabled, {1, 1, 2, 2}},
    };
    for (const auto& row : rows) {
        DedupingPublished<int> property(1, row.mode);
        const auto copy = property;  // copies share the subject
        Ints seen;
        auto token = sink(copy.projectedValue(), [&](const int& v) { seen.push_back(v); });
        property.setWrappedValue(1);
        property.setWrappedValue(2);
        property.modify([](int&) {});
        EXPECT_EQ(seen, row.expected);
        EXPECT_EQ(copy.wrappedValue(), 2);
    }
    DedupingPublished<int> nested(0, true);
    Ints seen;
    auto token = sink(nested.projectedValue(), [&](const int& v) {
        seen.push_back(v);
        // Writes from inside a delivery, which must neither deadlock nor lose the value: 5 follows
        // 1 and remains current.
        if (v == 1) nested.setWrappedValue(5);
    });
    nested.setWrappedValue(1);
    EXPECT_EQ(seen, (Ints{0, 1, 5}));
    EXPECT_EQ(nested.wrappedValue(), 5);
}

}  // namespace sendable_current_value_subject_tests
}  // namespace nvk
