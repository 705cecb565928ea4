/*
 * Tests operators that forward, filter, merge, flatten and combine asynchronous sequences: what
 * comes out, how errors and the end travel, how far sources are read ahead and when reading stops.
 * Finite lists give exact results, endless sources with a shared produced counter expose
 * read-ahead, and hand-fed streams let a test choose the order of events. Test threads wait
 * through blockingWait or a buffered one-shot signal. The last part adds producer threads that
 * keep yielding while the output is dropped or its consumer cancelled, and waits until every
 * source reports termination.
 */
#include "AsyncTestSequences.h"

#include "nvk/AsyncCollect.h"
#include "nvk/AsyncCombineLatest.h"
#include "nvk/AsyncCompactMap.h"
#include "nvk/AsyncFlatMap.h"
#include "nvk/AsyncMerge.h"
#include "nvk/AsyncRestreamed.h"
#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace nvk {
namespace async_stream_operators_tests {

using test_support::EndlessSequence;
using test_support::ListSequence;
using test_support::testError;

// What a consumer saw: the elements, then the end or an error code.
template <class T>
struct Drained {
    std::vector<T> elements;
    // Empty when the sequence ended normally; elements read before an error are kept beside its
    // code.
    std::optional<std::int64_t> errorCode;
};

// Reads to the end like collect, but turns a thrown Error into data, so a test can check what
// arrived before the failure.
template <class S>
Drained<AsyncSequenceElement<S>> drainCatching(S sequence) {
    using T = AsyncSequenceElement<S>;
    return blockingWait([](S s) -> Async<Drained<T>> {
        Drained<T> out;
        auto it = s.makeAsyncIterator();
        try {
            while (auto v = co_await it.next()) out.elements.push_back(*v);
        } catch (const Error& e) {
            out.errorCode = e.code();
        }
        co_return out;
    }(std::move(sequence)));
}

// A one-shot signal a test thread can wait for without sleeping.
struct Signal {
    AsyncStream<int> stream;
    AsyncStream<int>::Continuation continuation;
    static Signal make() {
        auto made = AsyncStream<int>::makeStream();
        return {made.stream, made.continuation};
    }
    // The stream buffers the element, so a fire that comes before wait is not lost. Copies of a
    // Signal share one stream, and each wait takes one element.
    void fire() const { continuation.yield(1); }
    void wait() const {
        blockingWait([](AsyncStream<int> s) -> Async<void> { co_await s.next(); }(stream));
    }
};

// Records restream completions.
struct CompletionLog {
    // Guards outcomes, since the callback may run on another thread than the test that reads them.
    std::mutex mutex;
    std::vector<std::optional<std::int64_t>> outcomes;  // empty optional = success
    Signal done = Signal::make();
    std::function<void(Result<void>)> callback() {
        // The callback keeps a pointer to this log, so the log has to outlive the forwarding task
        // that calls it. The mutex member also rules out copying or moving the log.
        return [this](Result<void> r) {
            {
                std::lock_guard lock(mutex);
                outcomes.push_back(r.isSuccess() ? std::nullopt : std::optional(r.error()->code()));
            }
            // Fired after the outcome is stored and the lock released, so whoever returns from
            // done.wait() finds the outcome in snapshot().
            done.fire();
        };
    }
    std::vector<std::optional<std::int64_t>> snapshot() {
        std::lock_guard lock(mutex);
        return outcomes;
    }
};

TEST(AsyncStreamOperatorsTests, RestreamedForwardsAndCompletesOnceBeforeTheEndIsVisible) {
    struct Case {
        const char* name;
        ErrorPtr error;
        std::vector<int> values;
    };
    for (const auto& c : std::vector<Case>{{"success", nullptr, {1, 2, 3}}, {"failure", testError(9), {1}}}) {
        SCOPED_TRACE(c.name);
        CompletionLog log;
        auto output = restreamed(ListSequence<int>(c.values, c.error), log.callback());
        // The completions are counted inside the coroutine, at the moment the end is seen.
        // Counting after blockingWait returned would let a completion that came slightly too late
        // go unnoticed.
        auto drained = blockingWait([](decltype(output) s, CompletionLog* l) -> Async<std::pair<Drained<int>, std::size_t>> {
            Drained<int> out;
            auto it = s.makeAsyncIterator();
            try {
                while (auto v = co_await it.next()) out.elements.push_back(*v);
            } catch (const Error& e) {
                out.errorCode = e.code();
            }
            co_return std::pair{out, l->snapshot().size()};  // completions seen when the end became visible
        }(output, &log));
        EXPECT_EQ(drained.first.elements, c.values);
        EXPECT_EQ(drained.second, 1u);
        auto outcomes = log.snapshot();
        // A second look after the drain, to catch a completion reported twice.
        ASSERT_EQ(outcomes.size(), 1u);
        if (c.error) {
            EXPECT_EQ(drained.first.errorCode, 9);
            EXPECT_EQ(outcomes[0], 9);
        } else {
            EXPECT_FALSE(drained.first.errorCode);
            EXPECT_FALSE(outcomes[0]);
        }
    }
}

// Waits, without a deadline of its own, until `source` has handed out `count` elements.
void waitUntilProduced(const EndlessSequence& source, int count) {
    while (source.produced->load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(AsyncStreamOperatorsTests, RestreamedConsumesTheSourceWithoutAReader) {
    {
        SCOPED_TRACE("shorter than the read-ahead: read to its end");
        CompletionLog log;
        ListSequence<int> source({1, 2, 3});
        // The output is kept but not read. It has to stay alive, because dropping it cancels the
        // reading task, as the second half shows.
        auto output = restreamed(source, log.callback());
        log.done.wait();  // the whole source was read although nobody iterated
        EXPECT_EQ(log.snapshot().size(), 1u);
        // The elements read ahead are still delivered after the source has ended and its
        // completion was reported.
        EXPECT_EQ(drainCatching(output).elements, (std::vector<int>{1, 2, 3}));
    }
    {
        SCOPED_TRACE("endless: read up to the read-ahead");
        CompletionLog log;
        EndlessSequence source;
        const int readAhead = static_cast<int>(kForwardingReadAhead);
        {
            auto output = restreamed(source, log.callback());
            // Reaching the read-ahead shows that reading starts without a consumer; the pause and
            // the exact comparison after it show that reading also stops there.
            waitUntilProduced(source, readAhead);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room to overrun, were it unbounded
            EXPECT_EQ(source.produced->load(), readAhead);
            EXPECT_TRUE(log.snapshot().empty());
        }  // left without reading anything
        log.done.wait();  // the source ends when its cancelled reader asks on
        // Stopping because the output went away counts as success: one outcome, holding no error
        // code.
        EXPECT_EQ(log.snapshot(), (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    }
}

TEST(AsyncStreamOperatorsTests, TerminatingTheOutputCancelsTheForwardingTaskAndCompletesOnce) {
    CompletionLog log;
    auto [source, feed] = AsyncStream<int>::makeStream();
    {
        // The inner block ends the life of both the output and its iterator, while the feed
        // outside stays open.
        auto output = restreamed(source, log.callback());
        feed.yield(1);
        auto it = output.makeAsyncIterator();
        auto first = blockingWait([](decltype(it)& i) -> Async<std::optional<int>> { co_return co_await i.next(); }(it));
        EXPECT_EQ(first, 1);
    }  // the output goes away while the source is still open
    // The source was not finished by anyone, so this wait returns only if dropping the output
    // stopped the forwarding task.
    log.done.wait();
    feed.yield(2);  // discarded: the forwarding task stopped reading
    // Still exactly one outcome, without an error, after the late element.
    EXPECT_EQ(log.snapshot(), (std::vector<std::optional<std::int64_t>>{std::nullopt}));
}

TEST(AsyncStreamOperatorsTests, CompactMapKeepsPresentResultsAndPassesErrors) {
    auto evens = [](int v) { return v % 2 ? std::nullopt : std::optional<int>(v * 10); };
    auto ok = drainCatching(compactMap(ListSequence<int>({1, 2, 3, 4}), evens));
    // 1 and 3 are odd and give nullopt; 2 and 4 become 20 and 40.
    EXPECT_EQ(ok.elements, (std::vector<int>{20, 40}));
    EXPECT_FALSE(ok.errorCode);
    auto failed = drainCatching(compactMap(ListSequence<int>({2, 3}, testError(5)), evens));
    // 2 gives 20 and 3 is dropped; then the error arrives and leaves the delivered 20 in place.
    EXPECT_EQ(failed.elements, std::vector<int>{20});
    EXPECT_EQ(failed.errorCode, 5);
}

// Yields `values`, then throws `error`; fires `gone` when its iterator
// is destroyed, i.e. once the child task that read it has unwound (and,
// in merge, recorded its failure).
struct FailingSource {
    std::vector<int> values;
    ErrorPtr error;
    Signal gone;
    // Built in place: a temporary Guard would fire on its own destruction.
    struct Guard {
        explicit Guard(Signal signal) : gone(std::move(signal)) {}
        // Copying is ruled out so that the signal fires once for each guard made.
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { gone.fire(); }
        Signal gone;
    };
    struct Iterator {
        std::vector<int> values;
        ErrorPtr error;
        // Shared, so that copies of the iterator keep one guard alive and the signal fires when
        // the last of them is gone.
        std::shared_ptr<Guard> guard;
        std::size_t position = 0;
        Async<std::optional<int>> next() {
            if (position < values.size()) co_return values[position++];
            // raise() has to throw, because there is no co_return after it.
            error->raise();
        }
    };
    // Every iterator gets a guard of its own, all firing the same signal.
    Iterator makeAsyncIterator() const { return Iterator{values, error, std::make_shared<Guard>(gone)}; }
};

TEST(AsyncStreamOperatorsTests, MergeKeepsForwardingAfterAFailureAndEndsWithTheFirstError) {
    // A fails after one element; B then keeps delivering and ends or fails
    // itself; the output fails with A's error, and only after B has ended.
    for (bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails ? "both fail" : "one fails");
        auto aGone = Signal::make();
        auto [bStream, bFeed] = AsyncThrowingStream<int>::makeStream();
        using Erased = AnyAsyncSequence<int, ErrorPtr>;
        // Erasing the types lets two different kinds of source share one vector of inputs.
        std::vector<Erased> inputs{eraseToAnyAsyncSequence(FailingSource{{1}, testError(1), aGone}),
                                   eraseToAnyAsyncSequence(bStream)};
        auto output = merge(inputs);
        auto it = output.makeAsyncIterator();
        // Takes one element and blocks until it is there. The iterator is used by reference, so
        // successive calls continue a single pass.
        auto next = [&it] {
            return blockingWait([](decltype(it)& i) -> Async<std::optional<int>> { co_return co_await i.next(); }(it));
        };
        bFeed.yield(10);
        // A reads past its element (and fails) only once it has been taken.
        std::vector<int> seen{*next(), *next()};
        // The two inputs run independently, so either element may come first.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<int>{1, 10}));
        // From here on A has certainly failed, so 11 and 12 below are sent after the failure and
        // not in a race with it.
        aGone.wait();
        // Round trips through B after A has failed: the output is still open.
        for (int v : {11, 12}) {
            bFeed.yield(v);
            EXPECT_EQ(next(), v);
        }
        // B's own error 2 comes later than A's error 1 and must not replace it; a normal end of B
        // must not hide it either.
        if (secondFails) {
            bFeed.finish(testError(2));
        } else {
            bFeed.finish();
        }
        try {
            auto extra = next();
            // Reached only if the output ended normally or gave another element instead of
            // throwing.
            ADD_FAILURE() << "expected the first error, got " << (extra ? std::to_string(*extra) : "the end");
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), 1);
        }
    }
}

TEST(AsyncStreamOperatorsTests, MergeOfNoInputsFinishesAtOnceAndOfHealthyInputsInterleavesAll) {
    // With no inputs there is nothing to wait for, so the output has to end by itself; otherwise
    // this drain would hang.
    EXPECT_TRUE(drainCatching(merge(std::vector<ListSequence<int>>{})).elements.empty());
    auto drained = drainCatching(merge(std::vector<ListSequence<int>>{ListSequence<int>({1, 2}), ListSequence<int>({3, 4, 5})}));
    EXPECT_FALSE(drained.errorCode);
    std::vector<int> firsts, seconds;
    // Values up to 2 come from the first input and the others from the second. Splitting them
    // again checks the order within each input without fixing how the two interleave.
    for (int v : drained.elements) (v <= 2 ? firsts : seconds).push_back(v);
    EXPECT_EQ(firsts, (std::vector<int>{1, 2}));  // each input keeps its order
    EXPECT_EQ(seconds, (std::vector<int>{3, 4, 5}));
}

TEST(AsyncStreamOperatorsTests, FlatMapEndsAfterTheOuterAndEveryInnerSequence) {
    auto actor = SerialExecutor::make("flatMap.test");
    auto output = flatMap(ListSequence<int>({1, 2}), actor, [](int v) { return ListSequence<int>({v * 10, v * 10 + 1, v * 10 + 2}); });
    auto drained = drainCatching(output);
    // Inner sequences run side by side, so only the set of elements is fixed: 10 to 12 from the
    // outer 1, 20 to 22 from the outer 2.
    std::sort(drained.elements.begin(), drained.elements.end());
    EXPECT_EQ(drained.elements, (std::vector<int>{10, 11, 12, 20, 21, 22}));
}

// Takes up to `count` elements, letting the pumps run between takes, and
// records how far the source ever ran ahead of the consumer (checked
// before the first take and before every further one, when `produced` is
// at its highest for that many taken).
Async<std::vector<int>> takeSlowly(AnyAsyncSequence<int, ErrorPtr> output, std::shared_ptr<std::atomic<int>> produced,
                                   std::size_t count, int* mostAhead) {
    std::vector<int> taken;
    auto it = output.makeAsyncIterator();
    while (true) {
        // Yielding several times gives the forwarding tasks turns to read as far as they will go
        // before the lead is measured.
        for (int i = 0; i < 16; ++i) co_await yieldNow();
        *mostAhead = std::max(*mostAhead, produced->load() - static_cast<int>(taken.size()));
        // Tested after the measurement, so the lead is taken once more after the last element: a
        // count of 3 gives four measurements.
        if (taken.size() == count) break;
        auto value = co_await it.next();
        // An early end returns fewer elements than asked for, which the callers notice in their
        // comparisons.
        if (!value) break;
        taken.push_back(*value);
    }
    co_return taken;
}

// The outer list holds as many zeros as there should be inner sequences, and the transform ignores
// them. Every inner is a copy of one source with one shared produced counter, so the lead is the
// total over all inners.
AnyAsyncSequence<int, ErrorPtr> flatMapOfEndlessInners(EndlessSequence source, int inners) {
    return eraseToAnyAsyncSequence(flatMap(ListSequence<int>(std::vector<int>(inners)), [source](int) { return source; }));
}

TEST(AsyncStreamOperatorsTests, OperatorsReadAnEndlessSourceNoFurtherAheadOfASlowConsumerThanTheirBound) {
    using Output = AnyAsyncSequence<int, ErrorPtr>;
    struct Case {
        const char* name;
        std::function<Output(EndlessSequence)> make;
        // A total over all copies of the source: three merged inputs with one element in hand each
        // give 3. With that bound and 2 elements taken, produced may be 5 at most.
        int bound;  // elements read but not yet taken
    };
    const int readAhead = static_cast<int>(kForwardingReadAhead);
    const std::vector<Case> cases{
        {"restreamed", [](EndlessSequence s) { return restreamed(s, [](Result<void>) {}); }, readAhead},
        {"compactMap", [](EndlessSequence s) { return eraseToAnyAsyncSequence(compactMap(s, [](int v) { return std::optional(v); })); }, readAhead},
        {"merge of three", [](EndlessSequence s) { return eraseToAnyAsyncSequence(merge(std::vector{s, s, s})); }, 3},
        // One element per inner sequence, however many run.
        {"flatMap, one endless inner", [](EndlessSequence s) { return flatMapOfEndlessInners(s, 1); }, 1},
        {"flatMap, twenty endless inners", [](EndlessSequence s) { return flatMapOfEndlessInners(s, 20); }, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessSequence source;
        int mostAhead = 0;
        // Taking three times the read-ahead goes well past the first filling of a buffer, so the
        // bound is also checked while elements are steadily taken and replaced.
        auto taken = blockingWait(takeSlowly(c.make(source), source.produced, 3 * kForwardingReadAhead, &mostAhead));
        EXPECT_EQ(taken.size(), 3 * kForwardingReadAhead);
        // An upper bound only, because the pumps may not have caught up when the lead is measured.
        EXPECT_LE(mostAhead, c.bound);
    }
}

TEST(AsyncStreamOperatorsTests, FlatMapRunsEveryInnerSequenceAtOnceHoweverMany) {
    // Long-lived inner sequences, like subscriptions: each delivers while
    // every other one is still open.
    constexpr int kInners = 40;
    std::vector<AsyncStream<int>> inners;
    std::vector<AsyncStream<int>::Continuation> feeds;
    std::vector<int> keys;
    for (int k = 0; k < kInners; ++k) {
        auto made = AsyncStream<int>::makeStream();
        // One element waits in each inner stream, and none of the streams is finished. If flatMap
        // ran only some of the inners at a time, those would stay open, the rest would not start,
        // and the taker would wait for ever.
        made.continuation.yield(k);
        inners.push_back(made.stream);
        feeds.push_back(made.continuation);
        keys.push_back(k);
    }
    auto output = eraseToAnyAsyncSequence(flatMap(ListSequence<int>(keys), [inners](int k) { return inners[k]; }));
    int mostAhead = 0;
    // No source counts its elements here, so a fresh counter stands at zero and the lead is
    // ignored.
    auto taken = blockingWait(takeSlowly(output, std::make_shared<std::atomic<int>>(0), kInners, &mostAhead));
    std::sort(taken.begin(), taken.end());
    // keys was filled in ascending order, so it can be compared with the sorted result directly.
    EXPECT_EQ(taken, keys);
}

TEST(AsyncStreamOperatorsTests, CompactMapSkipsALongRunOfAbsentResultsWithoutGrowingTheStack) {
    EndlessSequence source;
    auto rare = [](int v) { return v < 200000 ? std::nullopt : std::optional(v); };
    int mostAhead = 0;
    // A single take has to pass over every value below 200000. If each skipped value added a stack
    // frame, this would overflow; the measured lead is not checked.
    auto taken = blockingWait(takeSlowly(eraseToAnyAsyncSequence(compactMap(source, rare)), source.produced, 1, &mostAhead));
    EXPECT_EQ(taken, std::vector<int>{200000});
}

TEST(AsyncStreamOperatorsTests, CombineLatestWaitsForEverySourceThenEmitsPerNewValue) {
    auto [a, aFeed] = AsyncStream<int>::makeStream();
    auto [b, bFeed] = AsyncStream<int>::makeStream();
    auto [c, cFeed] = AsyncStream<int>::makeStream();
    auto [d, dFeed] = AsyncThrowingStream<int>::makeStream();
    auto output = combineLatest(a, b, c, d);
    using Tuple = std::tuple<int, int, int, int>;
    auto [tuples, tuplesFeed] = AsyncStream<Tuple>::makeStream();
    // The consumer copies each tuple into a second stream, so the test thread can take tuples one
    // at a time while the combining goes on in its own task.
    Task<bool> consumer([output, tuplesFeed = tuplesFeed]() -> Async<bool> {
        while (auto t = co_await output.next()) tuplesFeed.yield(*t);
        co_return true;
    });
    auto nextTuple = [&tuples = tuples] {
        return blockingWait([](AsyncStream<Tuple> s) -> Async<std::optional<Tuple>> { co_return co_await s.next(); }(tuples));
    };
    aFeed.yield(1);
    bFeed.yield(2);
    cFeed.yield(3);
    dFeed.yield(4);  // only now does every source have a value
    // The first tuple needs a value from all four sources, so the first three yields alone produce
    // nothing.
    EXPECT_EQ(nextTuple(), Tuple(1, 2, 3, 4));
    bFeed.yield(5);
    // Each tuple is taken before the next value is fed in, which fixes the sequence: b goes from 2
    // to 5 and the other three places keep their latest values.
    EXPECT_EQ(nextTuple(), Tuple(1, 5, 3, 4));
    dFeed.yield(6);
    EXPECT_EQ(nextTuple(), Tuple(1, 5, 3, 6));
    dFeed.finish(testError(3));  // an error ends the output without a failure
    // The consumer returns true only if its loop ended normally; a thrown error would surface
    // here. The other three sources are still open, so d alone ended the output.
    EXPECT_TRUE(blockingWait(consumer));
}

TEST(AsyncStreamOperatorsTests, CombineLatestEndsWhenASourceEndsWithoutAValue) {
    auto [a, aFeed] = AsyncStream<int>::makeStream();
    aFeed.yield(1);
    // The last source ends empty, so no tuple can be formed. The stream a is left open on purpose:
    // the output must end without waiting for it, or collect would hang.
    auto output = combineLatest(a, ListSequence<int>({2}), ListSequence<int>({3}), ListSequence<int>({}));
    EXPECT_TRUE(blockingWait(collect(output)).empty());
}

TEST(AsyncStreamOperatorsTests, CollectReturnsEverythingOrFails) {
    EXPECT_TRUE(blockingWait(collect(ListSequence<int>({}))).empty());
    EXPECT_EQ(blockingWait(collect(ListSequence<int>({4, 5}))), (std::vector<int>{4, 5}));
    try {
        // The element 4 was read before the failure, yet collect throws and does not return a
        // partial result.
        blockingWait(collect(ListSequence<int>({4}, testError(8))));
        FAIL() << "collect should fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 8);
    }
}

// Producers on other threads keep yielding into the sources while the
// consumer drops its output or is cancelled; every forwarding task must
// stop reading its source (observed through the source's termination).
class ProducerThreads {
public:
    static constexpr int kLimit = 2000;

    explicit ProducerThreads(std::vector<AsyncStream<int>::Continuation> feeds) {
        for (auto& feed : feeds) {
            // Each thread keeps a pointer to this object for stop_, so the object must not be
            // copied or moved and must outlive its threads.
            threads_.emplace_back([this, feed] {
                // Bounded, so a forwarding task that drains what was buffered
                // before its cancellation finishes quickly.
                for (int i = 0; i < kLimit && !stop_.load(); ++i) {
                    // yield reports when the stream has been terminated, and the producer then
                    // stops before its limit.
                    if (feed.yield(i).isTerminated()) break;
                }
            });
        }
    }
    ~ProducerThreads() {
        // The flag is set before joining so that the threads leave their loops soon. Joining is
        // required, since destroying a joinable std::thread terminates the process.
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    ProducerThreads(const ProducerThreads&) = delete;
    ProducerThreads& operator=(const ProducerThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Sources {
    std::vector<AsyncStream<int>> streams;
    std::vector<AsyncStream<int>::Continuation> feeds;
    Signal allTerminated = Signal::make();
    // Number of sources not yet terminated, shared with the termination handlers.
    std::shared_ptr<std::atomic<int>> open;

    explicit Sources(int count) : open(std::make_shared<std::atomic<int>>(count)) {
        for (int i = 0; i < count; ++i) {
            auto made = AsyncStream<int>::makeStream();
            // The handler holds its own copies of the counter and the signal, not a pointer to
            // this object, so it does not depend on how long Sources lives.
            made.continuation.setOnTermination([open = open, done = allTerminated](StreamTermination) {
                // fetch_sub returns the value before the subtraction: four sources see 4, 3, 2 and
                // 1, and only the one that sees 1 fires. The signal therefore comes once, after
                // the last termination.
                if (open->fetch_sub(1) == 1) done.fire();
            });
            streams.push_back(made.stream);
            feeds.push_back(made.continuation);
        }
    }
};

template <class MakeOutput>
void stressDropAndCancel(MakeOutput makeOutput, int sourceCount) {
    for (int round = 0; round < 20; ++round) {
        Sources sources(sourceCount);
        // Declared after sources, so the threads are joined before sources is destroyed.
        ProducerThreads producers(sources.feeds);
        auto output = makeOutput(sources.streams);
        // Gives up the test's own handles, leaving the streams to the output; a handle kept here
        // could keep a source from terminating.
        sources.streams.clear();
        if (round % 2 == 0) {
            // Read a little, then drop the output mid-stream.
            blockingWait([](decltype(output) o) -> Async<void> {
                auto it = o.makeAsyncIterator();
                // Five elements are few against the 2000 each producer may send, so the output is
                // usually dropped while elements are still arriving.
                for (int n = 0; n < 5; ++n) co_await it.next();
            }(std::move(output)));
        } else {
            // Cancel a consumer that is iterating.
            Task<void> consumer([o = std::move(output)]() -> Async<void> {
                auto it = o.makeAsyncIterator();
                while (co_await it.next()) {
                }
            });
            // The cancellation may land before the first next() or in the middle of the loop; the
            // consumer has to finish in both cases.
            consumer.cancel();
            blockingWait(consumer);
        }
        // The producers do not finish their streams, so termination can only come from the reading
        // side. A forwarding task that kept its source would show up as a hang here.
        sources.allTerminated.wait();
    }
}

TEST(AsyncStreamOperatorsTests, DroppingOrCancellingTheOutputStopsForwardingUnderConcurrentProducers) {
    // The last argument is the number of sources to create and must match the streams the lambda
    // uses: one here, three for merge, four for combineLatest. A source that nobody takes over
    // would not be tested.
    stressDropAndCancel([](std::vector<AsyncStream<int>> s) { return restreamed(s[0], [](Result<void>) {}); }, 1);
    stressDropAndCancel([](std::vector<AsyncStream<int>> s) { return compactMap(s[0], [](int v) { return std::optional(v); }); }, 1);
    stressDropAndCancel([](std::vector<AsyncStream<int>> s) { return merge(std::move(s)); }, 3);
    // Each element of the source starts a short inner sequence, so dropping the output also has to
    // clean up inners that are still running.
    stressDropAndCancel([](std::vector<AsyncStream<int>> s) { return flatMap(s[0], [](int v) { return ListSequence<int>({v, v}); }); }, 1);
    stressDropAndCancel([](std::vector<AsyncStream<int>> s) { return combineLatest(s[0], s[1], s[2], s[3]); }, 4);
}

}  // namespace
}  // namespace nvk
