/*
 * Tests the parts that depend on time, on the main executor or on shared connections. The fixture
 * puts the shared MainExecutor on a virtual clock, so time moves only through advance(), while
 * runUntilIdle() runs work that is already due. Tests therefore send first, then drive the
 * executor, then check; no real waiting is involved.
 */
#include "nvk/MainExecutor.h"
#include "nvk/Multicast.h"
#include "nvk/NotificationCenterPublisher.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/ReceiveOn.h"
#include "nvk/Sink.h"
#include "nvk/Throttle.h"
#include "nvk/Timeout.h"
#include "nvk/TimerPublisher.h"
#include "Recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace scheduling_tests {

using test_support::record;
using Ints = std::vector<int>;

class SchedulingTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Queued work is drained while the virtual clock is still in place, and only then is the
        // real one restored. The executor is shared between tests, so a leftover timer would leak
        // into the next one and is reported here.
        main.runUntilIdle();
        main.useRealClock();
        EXPECT_EQ(main.pendingTimerCount(), 0u);
    }
};

TEST_F(SchedulingTests, ReceiveOnDeliversOnLaterTurnsInOrder) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    // Accumulates over all deliveries, so a single one off the main executor turns it false for
    // good.
    bool onMain = true;
    auto token = sink(receiveOn(subject, main), [&](const int& v) {
        onMain = onMain && main.isCurrent();
        seen.push_back(v);
    });
    subject.send(1);
    // The join makes sure 2 is queued after 1, so the expected order does not depend on thread
    // timing.
    std::thread([&] { subject.send(2); }).join();
    EXPECT_TRUE(seen.empty());
    main.runUntilIdle();
    EXPECT_EQ(seen, (Ints{1, 2}));
    EXPECT_TRUE(onMain);
    subject.send(3);
    token.cancel();
    main.runUntilIdle();
    EXPECT_EQ(seen, (Ints{1, 2}));  // queued before the cancel, dropped after it
}

TEST_F(SchedulingTests, ThrottleLatestEmitsTheFirstAtOnceThenTheNewestPerInterval) {
    PassthroughSubject<int> subject;
    // The 1 goes out at once and opens a one-second window. 2 is held and then replaced by 3,
    // which goes out when the window ends and opens the next.
    auto r = record<int>(throttle(subject, Duration::seconds(1), main, true));
    subject.send(1);
    subject.send(2);
    subject.send(3);
    main.runUntilIdle();
    EXPECT_EQ(r->values, Ints{1});
    main.advance(Duration::seconds(1));
    EXPECT_EQ(r->values, (Ints{1, 3}));
    main.advance(Duration::seconds(1));  // nothing held: the window closes
    subject.send(4);
    main.runUntilIdle();
    EXPECT_EQ(r->values, (Ints{1, 3, 4}));
    // Falls into the window opened by 4 and is held. The completion releases it ahead of itself
    // without the clock moving.
    subject.send(5);
    subject.sendCompletion(Completion<Never>::finished());
    main.runUntilIdle();
    EXPECT_EQ(r->values, (Ints{1, 3, 4, 5}));
    EXPECT_TRUE(r->finished());
}

TEST_F(SchedulingTests, TimeoutFinishesWithoutErrorAfterSilenceAndRestartsOnEachValue) {
    PassthroughSubject<int, std::string> subject;
    // The deadline is first at 2 s. The value at 1 s moves it to 3 s, so the stream is still open
    // at 2.5 s and ends at 3 s, with a normal completion although the type allows a failure.
    auto r = record<int, std::string>(timeout(subject, Duration::seconds(2), main));
    main.advance(Duration::seconds(1));
    subject.send(1);
    main.advance(Duration::milliseconds(1500));  // 2.5 s since subscribing, 1.5 s since the value
    EXPECT_EQ(r->values, Ints{1});
    EXPECT_EQ(r->completions, 0);
    main.advance(Duration::milliseconds(500));
    EXPECT_TRUE(r->finished());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST_F(SchedulingTests, AutoconnectSharesOneConnectionWhileSubscribersRemain) {
    PassthroughSubject<int> upstream;
    // Nothing is subscribed upstream until the first sink arrives; the second joins the same
    // connection, so the count stays at 1.
    auto shared = autoconnect(multicast(upstream, PassthroughSubject<int>()));
    EXPECT_EQ(upstream.subscriberCount(), 0u);
    std::vector<int> a, b;
    auto ta = sink(shared, [&](const int& v) { a.push_back(v); });
    auto tb = sink(shared, [&](const int& v) { b.push_back(v); });
    EXPECT_EQ(upstream.subscriberCount(), 1u);
    upstream.send(1);
    ta.cancel();
    upstream.send(2);
    EXPECT_EQ(upstream.subscriberCount(), 1u);
    tb.cancel();
    EXPECT_EQ(upstream.subscriberCount(), 0u);
    // The previous connection ended with the last subscriber, so this one opens a new one. a lacks
    // 2 because ta was cancelled before it was sent.
    auto tc = sink(shared, [&](const int& v) { a.push_back(v); });
    upstream.send(3);
    EXPECT_EQ(a, (Ints{1, 3}));
    EXPECT_EQ(b, (Ints{1, 2}));
}

TEST_F(SchedulingTests, AutoconnectedTimerTicksOnTheMainExecutorUntilTheLastSubscriberLeaves) {
    auto ticks = autoconnect(TimerPublisher(Duration::milliseconds(150)));
    int count = 0;
    auto token = sink(ticks, [&](const auto&) {
        EXPECT_TRUE(main.isCurrent());
        ++count;
    });
    // Ticks fall at 150, 300 and 450 ms, so 449 ms is one short of the third.
    main.advance(Duration::milliseconds(449));
    EXPECT_EQ(count, 2);
    main.advance(Duration::milliseconds(1));
    EXPECT_EQ(count, 3);
    token.cancel();
    main.advance(Duration::seconds(1));
    EXPECT_EQ(count, 3);
}

TEST_F(SchedulingTests, NotificationPublisherFiltersByNameAndSenderAndStopsOnCancel) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    std::vector<std::string> seen;
    auto any = sink(notificationPublisher(center, "didChange"), [&](const Notification& n) { seen.push_back("any:" + n.name); });
    auto own = sink(notificationPublisher(center, "didChange", sender), [&](const Notification&) { seen.push_back("own"); });
    // Matches both subscriptions. The next post has no sender and reaches only the unfiltered one,
    // "other" reaches neither, and after the cancel the last post is again seen by the unfiltered
    // one alone.
    center.post("didChange", sender);
    center.post("didChange");
    center.post("other", sender);
    own.cancel();
    center.post("didChange", sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"any:didChange", "own", "any:didChange", "any:didChange"}));
}

}  // namespace scheduling_tests
}  // namespace nvk
