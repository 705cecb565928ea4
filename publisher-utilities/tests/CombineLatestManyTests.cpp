/*
 * Checks that combining the latest values of five to ten publishers, or of a vector of them, gives
 * the same rows as nested two-way combines. One fixed script of sends is played into fresh
 * subjects for each form, with tuples flattened into rows so that results and completion counts
 * compare directly. The other tests cover empty, single and failing collections, a subscription
 * that arrives after the end, sends from several threads, and a send made from inside a delivery.
 * They steer the order of events through hooks or threads and record what a sink receives.
 */
#include "nvk/CombineLatestMany.h"
#include "nvk/Map.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace nvk {
namespace combine_latest_many_tests {

using Subject = PassthroughSubject<int, std::string>;
using Row = std::vector<int>;

// The sends of one run: (source index, value); -1 finishes the source.
const std::vector<std::pair<int, int>> kScript{
    {3, 30}, {0, 1}, {9, 90}, {1, 10}, {2, 20}, {4, 40}, {5, 50}, {6, 60}, {7, 70}, {8, 80},
    {2, 21}, {0, 2}, {9, 91}, {5, -1}, {5, 51}, {7, 71}, {4, 41},
};

// Brings both result shapes to one type: a row from the collection form passes through unchanged,
// while a tuple such as (1, 10, 20) becomes the row {1, 10, 20}.
template <class Value>
Row flat(const Value& value) {
    // The branch has to be chosen at compile time, because std::apply does not compile for a
    // vector.
    if constexpr (std::is_same_v<Value, Row>) {
        return value;
    } else {
        return std::apply([](const auto&... v) { return Row{v...}; }, value);
    }
}

using Rows = AnyPublisher<Row, std::string>;
using Make = std::function<Rows(const std::vector<Subject>&)>;

// Runs the script over n subjects into the publisher that `make` builds.
std::pair<std::vector<Row>, int> play(std::size_t n, const Make& make) {
    std::vector<Subject> subjects(n);
    std::vector<Row> rows;
    int completions = 0;
    auto token = sink(make(subjects), [&](const Completion<std::string>&) { ++completions; },
                      [&](const Row& value) { rows.push_back(value); });
    // With n = 5 the sends to sources 5 to 9 are skipped. The first row appears when source 4
    // sends 40, giving {1, 10, 20, 30, 40}; then 21, 2 and 41 each replace one column, so the run
    // yields four rows and ends with {2, 10, 21, 30, 41}.
    for (auto [index, value] : kScript) {
        if (static_cast<std::size_t>(index) >= n) continue;
        if (value < 0) {
            subjects[index].sendCompletion(Completion<std::string>::finished());
        } else {
            subjects[index].send(value);
        }
    }
    // Finishes every source so that the combine can finish too. From n = 6 up, the script has
    // already finished source 5, so it gets a second completion here and the count must still come
    // out as one.
    for (auto& s : subjects) s.sendCompletion(Completion<std::string>::finished());
    return {rows, completions};
}

// A many-way combine, its tuples flattened into rows.
template <class P>
Rows rows(P publisher) {
    return eraseToAnyPublisher(map(std::move(publisher), [](const auto& value) { return flat(value); }));
}

// The same combination through nested two-way combines, flattened.
template <class P>
auto pairwise(const std::vector<Subject>& s, std::size_t n, P acc, std::size_t next) {
    // acc already combines sources 0 to next - 1. This return must stay ahead of the recursive
    // call, since it fixes the deduced return type that the call relies on.
    if (next == n) return eraseToAnyPublisher(acc);
    // With acc at {1, 10} and s[2] at 20 the joined row is {1, 10, 20}, so columns keep the order
    // of the sources.
    auto joined = map(combineLatest(acc, s[next]), [](const std::tuple<Row, int>& t) {
        Row r = std::get<0>(t);
        r.push_back(std::get<1>(t));
        return r;
    });
    // Erasing the type at each step lets the recursion reuse one instantiation; passing joined
    // itself would create a new, deeper type at every level without end.
    return pairwise(s, n, eraseToAnyPublisher(joined), next + 1);
}
AnyPublisher<Row, std::string> nested(const std::vector<Subject>& s, std::size_t n) {
    // Row{v} is a row with the single element v, not a row of v zeros. Source 0 seeds the
    // recursion, so it continues from index 1.
    return pairwise(s, n, eraseToAnyPublisher(map(s[0], [](int v) { return Row{v}; })), 1);
}

TEST(CombineLatestManyTests, FiveToTenWayAndCollectionFormsMatchNestedTwoWayCombines) {
    struct Case {
        std::size_t n;
        std::pair<std::vector<Row>, int> many;
    };
    // The tuple forms are played while this list is built; the loop below only compares their
    // stored results.
    const std::vector<Case> cases{
        {5, play(5, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4])); })},
        {6, play(6, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5])); })},
        {7, play(7, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6])); })},
        {8, play(8, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7])); })},
        {9, play(9, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8])); })},
        {10, play(10, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9])); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto reference = play(c.n, [&](const auto& s) { return nested(s, c.n); });
        const auto collection = play(c.n, [](const auto& s) { return combineLatest(s); });
        // Without this check, forms that all delivered nothing would compare equal and pass.
        ASSERT_FALSE(reference.first.empty());
        EXPECT_EQ(c.many, reference);
        EXPECT_EQ(collection, reference);
        EXPECT_EQ(reference.second, 1);
    }
    Subject a;
    auto five = combineLatest(a, a, a, a, Subject());
    EXPECT_EQ(five.a(), a);
}

TEST(CombineLatestManyTests, CollectionEdgeCasesAndFailure) {
    std::vector<Subject> none;
    int completions = 0, values = 0;
    // An empty collection has nothing to wait for, so it completes during the subscribe call
    // without a value.
    auto t0 = sink(combineLatest(none), [&](const auto&) { ++completions; }, [&](const auto&) { ++values; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(values, 0);

    std::vector<Subject> one(1);
    std::vector<Row> rows;
    auto t1 = sink(combineLatest(one), [](const auto&) {}, [&](const Row& r) { rows.push_back(r); });
    one[0].send(4);
    EXPECT_EQ(rows, std::vector<Row>{{4}});

    std::vector<Subject> three(3);
    std::optional<std::string> failure;
    auto t3 = sink(combineLatest(three), [&](const Completion<std::string>& c) { failure = c.isFailure() ? c.error() : "finished"; },
                   [&](const Row&) {});
    // Sources 0 and 1 have sent nothing, so no row exists yet; the failure must still get through
    // at once and detach the two remaining sources.
    three[2].send(1);
    three[1].sendCompletion(Completion<std::string>::failure("broken"));
    EXPECT_EQ(failure, std::string("broken"));
    EXPECT_EQ(three[0].subscriberCount() + three[2].subscriberCount(), 0u);
}

// A source whose subscription the test hands over by hand, so that other
// events can come between its subscribe and the subscription's arrival.
struct HandOver {
    using Output = int;
    using Failure = std::string;
    struct Link final : Subscription {
        SubscriberPtr<int, std::string> subscriber;
        std::function<void()> onSubscribe;
        std::function<void()> onCancel;
        int requests = 0;
        int cancels = 0;
        void request(Demand) override { ++requests; }
        void cancel() override {
            ++cancels;
            // The hook is cleared before it runs, so a cancel made from within it cannot run it
            // again.
            if (auto hook = std::exchange(onCancel, nullptr)) hook();
        }
    };
    // Copies share one link, so the test can steer the copy held by the combine through its own.
    std::shared_ptr<Link> link = std::make_shared<Link>();

    void subscribe(SubscriberPtr<int, std::string> subscriber) const {
        // Stored before the hook runs, because the hook may call handOver, which uses the
        // subscriber.
        link->subscriber = std::move(subscriber);
        if (link->onSubscribe) link->onSubscribe();
    }
    // Valid only after subscribe has stored a subscriber.
    void handOver() const { link->subscriber->receive(std::static_pointer_cast<Subscription>(link)); }
};

// Source 1 is being subscribed when source 0 fails, and its subscription
// arrives while that failure is cancelling the other sources, after the end
// is decided and before it is delivered: it is cancelled, never kept, and
// the sources after it are cancelled as they arrive.
TEST(CombineLatestManyTests, ASubscriptionArrivingAfterTheEndIsDecidedIsCancelled) {
    using MakeFrom = std::function<Rows(const std::vector<HandOver>&)>;
    const std::vector<std::pair<std::size_t, MakeFrom>> cases{
        {2, [](auto& s) { return rows(combineLatest(s[0], s[1])); }},
        {5, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4])); }},
        {4, [](auto& s) { return combineLatest(s); }},
    };
    for (const auto& [n, make] : cases) {
        SCOPED_TRACE(n);
        std::vector<HandOver> sources(n);
        for (std::size_t i = 2; i < n; ++i) sources[i].link->onSubscribe = [&source = sources[i]] { source.handOver(); };
        sources[0].link->onSubscribe = [&] { sources[0].handOver(); };
        sources[1].link->onSubscribe = [&] {
            sources[0].link->subscriber->receive(Completion<std::string>::failure("boom"));
        };
        // Cancelling source 0 is what makes the subscription of source 1 arrive. The failure is
        // raised inside the subscribe call of source 1, so this falls between deciding the end and
        // delivering it.
        sources[0].link->onCancel = [&] { sources[1].handOver(); };
        std::vector<std::string> completions;
        auto token = sink(make(sources), [&](const Completion<std::string>& c) { completions.push_back(c.isFailure() ? c.error() : "finished"); },
                          [](const Row&) { ADD_FAILURE() << "a value after the failure"; });
        EXPECT_EQ(completions, std::vector<std::string>{"boom"});
        // Source 0 is left out because its subscription arrived before the failure. The others
        // must be cancelled exactly once and never asked for values.
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_EQ(sources[i].link->cancels, 1) << i;
            EXPECT_EQ(sources[i].link->requests, 0) << i;
        }
        // A link owns its subscriber, which may in turn hold the link as its subscription;
        // clearing it breaks such a cycle.
        for (auto& source : sources) source.link->subscriber = nullptr;
    }
}

// What a subscriber saw of a combine whose sources send on several threads.
struct SerialWitness {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // This and the fields after it are not atomic: they rely on the one-call-at-a-time delivery
    // under test, and are read only after the senders are joined.
    bool inOrder = true;
    std::size_t received = 0;
    Row last;

    void receive(const Row& row) {
        // fetch_add returns the count before the addition, so anything but zero means another call
        // is still inside.
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();  // widens the window another call would overlap
        // Each source sends rising values, so combinations made in order
        // never go back in any column.
        for (std::size_t i = 0; i < row.size() && i < last.size(); ++i) {
            // For example, {3, 4} after {2, 5} goes back in the second column. The first row is
            // compared with nothing, as last is still empty.
            if (row[i] < last[i]) inOrder = false;
        }
        last = row;
        ++received;
        inside.fetch_sub(1);
    }
};

// Every form delivers one combination at a time, in the order they were
// made, however many threads send: the last one holds every source's last
// value.
TEST(CombineLatestManyTests, SourcesOnSeveralThreadsReachTheSubscriberOneCallAtATimeInOrder) {
    constexpr int kSends = 400;
    struct Case {
        std::size_t n;
        Make make;
    };
    const std::vector<Case> cases{
        {2, [](auto& s) { return rows(combineLatest(s[0], s[1])); }},
        {4, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3])); }},
        {5, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4])); }},
        {10, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9])); }},
        {6, [](auto& s) { return combineLatest(s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<Subject> subjects(c.n);
        // Declared before the token so that it outlives the subscription that refers to it.
        SerialWitness witness;
        auto token = sink(c.make(subjects), [](const Completion<std::string>&) {},
                          [&](const Row& row) { witness.receive(row); });
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < c.n; ++i) {
            senders.emplace_back([&subject = subjects[i]] {
                for (int value = 1; value <= kSends; ++value) subject.send(value);
            });
        }
        for (auto& sender : senders) sender.join();
        EXPECT_FALSE(witness.overlapped);
        EXPECT_TRUE(witness.inOrder);
        EXPECT_EQ(witness.last, Row(c.n, kSends));
        // Rows start once every source has sent. The source whose first value comes last then adds
        // a row for each of its 400 sends, so fewer than 400 means lost rows.
        EXPECT_GE(witness.received, std::size_t{kSends});
    }
}

// A send made from the subscriber's own receive neither deadlocks nor
// nests: its combination arrives once the current call has returned.
TEST(CombineLatestManyTests, ASendFromTheSubscribersReceiveArrivesAfterThatCallReturns) {
    std::vector<Subject> subjects(5);
    std::vector<Row> seen;
    int depth = 0;
    int deepest = 0;
    auto token = sink(combineLatest(subjects[0], subjects[1], subjects[2], subjects[3], subjects[4]),
                      [](const Completion<std::string>&) {},
                      [&](const std::tuple<int, int, int, int, int>& value) {
                          // Nested deliveries would raise the depth to 3 here, since the values 1
                          // and 2 each trigger another send.
                          deepest = std::max(deepest, ++depth);
                          seen.push_back(flat(value));
                          if (std::get<0>(value) < 3) subjects[0].send(std::get<0>(value) + 1);
                          --depth;
                      });
    // Source 0 stays silent, so these sends produce no row and the first one comes from the send
    // of 1 below.
    for (std::size_t i = 1; i < subjects.size(); ++i) subjects[i].send(0);
    subjects[0].send(1);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(seen, (std::vector<Row>{{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}}));
}

}  // namespace combine_latest_many_tests
}  // namespace nvk
