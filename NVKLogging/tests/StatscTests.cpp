/*
 * Exercises the metrics calls of a log from end to end: validation, tag prefixes, latency, context
 * merging, facade sharing and flushing. A metric recorded through a Log enters the process-wide
 * queue, leaves it in a batch and reaches two recording back-ends, where a test looks it up by
 * metric name. Misuse shows up separately, as assertion events in a journal. The first call of
 * globals() sets both up for the whole process, so tests share them and keep apart by log and
 * metric names.
 */
#include "RecordingSink.h"
#include "RecordingStatscService.h"

#include "nvk/BlockingWait.h"
#include "nvk/Statsc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace nvk {
namespace statsc_tests {

using ::testing::ElementsAre;
using test_support::Journal;
using test_support::RecordingLoggerType;
using test_support::RecordingStatscService;

// One process-wide set-up: sinks for every log (the "statsc" log
// included) and two metrics back-ends.
struct Globals {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingStatscService> first = std::make_shared<RecordingStatscService>("first");
    std::shared_ptr<RecordingStatscService> second = std::make_shared<RecordingStatscService>("second");
};

// The object is never deleted, so the journal and back-ends outlive queue work still running when
// the tests end. The static's initializer runs just once even if threads race to it.
Globals& globals() {
    static Globals* value = [] {
        auto* made = new Globals();
        Log::configure({std::make_shared<RecordingLoggerType>("A", made->journal)}, {}, {});
        Statsc::configure({made->first, made->second}, {{"app", std::nullopt}, {"build", 42}});
        return made;
    }();
    return *value;
}

// Collects, in order, the assertion messages written under one log name. Entries stay in the
// journal for the whole process, so a test on the shared "statsc" log takes the size beforehand
// and looks only at what follows.
std::vector<std::string> reports(const std::string& logName) {
    std::vector<std::string> messages;
    for (const auto& event : globals().journal->events("assertion")) {
        if (event.logName == logName) messages.push_back(event.message);
    }
    return messages;
}

// Scripts one time interval: the first read gives 1000 s, later reads give 1000 s plus the elapsed
// time. With -5 ms the second read is 999.995 s, earlier than the first. An instance serves one
// measurement, because the read count never goes back to zero.
class ScriptedInstants final : public CurrentInstantProvider {
public:
    explicit ScriptedInstants(Duration elapsed) : elapsed_(elapsed) {}
    ContinuousClock::Instant now() const override {
        const auto base = ContinuousClock::Instant::fromSinceEpoch(Duration::seconds(std::int64_t{1000}));
        return reads_++ == 0 ? base : base + elapsed_;
    }

private:
    Duration elapsed_;
    mutable int reads_ = 0;
};

TEST(StatscTest, CountBelowOneIsReportedAndStillSent) {
    auto& g = globals();
    const Log log("counting");
    log.statscClient().count("zero_count", 0, "ios", {{"k", "v"}}, std::nullopt, std::nullopt,
                             LogCallSite("Mod/Caller", 9, "run()"));
    EXPECT_THAT(reports("counting"), ElementsAre("Count must be greater than 0: 0"));
    EXPECT_EQ(g.journal->events("assertion").back().location, SourceLocation("Mod/Caller", 9, "run()"));
    for (auto* service : {g.first.get(), g.second.get()}) {
        const auto calls = service->waitFor("zero_count");
        ASSERT_EQ(calls.size(), 1u) << service->name;
        EXPECT_EQ(calls[0].kind, "count");
        EXPECT_EQ(calls[0].value, 0);
        EXPECT_EQ(calls[0].statscNamespace, "counting");
        EXPECT_EQ(calls[0].tags, (StatscTags{{"ios.k", "v"}}));
        EXPECT_EQ(calls[0].location, SourceLocation("Mod/Caller", 9, "run()"));
    }
}

TEST(StatscTest, NegativeAndNotANumberHistogramValuesAreReportedAndDropped) {
    auto& g = globals();
    const Log log("histo");
    log.statscClient().histogram("negative", -1.5, "ios");
    log.statscClient().histogram("negative", -2.0, "ios");
    // NaN is neither below nor above 0, so a check for value < 0 alone would let it through; the
    // value has to be refused unless it is >= 0.
    log.statscClient().histogram("negative", std::numeric_limits<double>::quiet_NaN(), "ios");
    // Zero is accepted, and this metric is recorded last. Once it has arrived, an earlier one sent
    // by mistake should have arrived too, so the absence of "negative" can be checked without a
    // wait.
    log.statscClient().histogram("marker", 0.0, "ios");
    EXPECT_THAT(reports("histo"), ElementsAre("Histogram value must be greater than or equal to 0: -1.5",
                                              "Histogram value must be greater than or equal to 0: -2.0",
                                              "Histogram value must be greater than or equal to 0: nan"));
    EXPECT_EQ(g.first->waitFor("marker").size(), 1u);
    EXPECT_TRUE(g.first->waitFor("negative", 0).empty());
}

TEST(StatscTest, KeyPrefixRules) {
    struct Case {
        std::string prefix;
        StatscTags tags;
        StatscTags expected;
    };
    // The separating dot is added only if the prefix lacks it, and a key that already starts with
    // the prefix is kept. A tag without a value stays in the result. In the last case k becomes
    // p.k and meets an existing p.k; the key that was already prefixed wins, so the value is 2.
    const std::vector<Case> cases{
        {"ios.", {{"success", true}, {"ios.kind", "a"}}, {{"ios.success", true}, {"ios.kind", "a"}}},
        {"ios.api", {{"success", true}}, {{"ios.api.success", true}}},
        {"ios", {{"gone", std::nullopt}}, {{"ios.gone", std::nullopt}}},
        {"p", {{"k", 1}, {"p.k", 2}}, {{"p.k", 2}}},
    };
    const auto before = reports("statsc").size();
    for (const auto& c : cases) EXPECT_EQ(addingKeyPrefix(c.tags, c.prefix), c.expected) << c.prefix;
    EXPECT_EQ(reports("statsc").size(), before);
    // An empty prefix is reported but still applied, which gives ".success". A blank prefix counts
    // as empty, and is reported even when there are no tags to change.
    EXPECT_EQ(addingKeyPrefix({{"success", true}}, ""), (StatscTags{{".success", true}}));
    EXPECT_EQ(addingKeyPrefix({}, " "), StatscTags{});
    const auto after = reports("statsc");
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], "Key prefix must not be empty");
    EXPECT_EQ(after[before + 1], "Key prefix must not be empty");
    EXPECT_EQ(globals().journal->events("assertion").back().location.function, "addingKeyPrefix(_:)");
}

TEST(StatscTest, CountWithoutKeyPrefixingSendsTagsUnchanged) {
    const Log log("plain_tags");
    log.count("unprefixed", 2, "ignored", {.tags = {{"k", "v"}}, .prefixesTagKeys = false});
    EXPECT_EQ(globals().first->waitFor("unprefixed").at(0).tags, (StatscTags{{"k", "v"}}));
}

TEST(StatscTest, LatencyIsWholeMillisecondsAtLeastOne) {
    auto& g = globals();
    const Log log("latency");
    struct Case {
        Duration elapsed;
        double recorded;
        std::string metric;
    };
    // 400 microseconds is 0 whole milliseconds and is raised to 1; 12.9 ms is cut to 12, not
    // rounded to 13. A negative interval is recorded as 1 as well, but is also reported.
    const std::vector<Case> cases{
        {Duration::microseconds(400), 1, "sub_ms"},
        {Duration::microseconds(12900), 12, "truncated"},
        {Duration::milliseconds(-5), 1, "negative"},
    };
    for (const auto& c : cases) {
        ScriptedInstants instants(c.elapsed);
        const int value = blockingWait(log.statscClient().measureLatency<int>(
            c.metric, "ios", [](const Result<int>& outcome) { return StatscTags{{"ok", outcome.isSuccess()}}; },
            std::nullopt, std::nullopt, SourceLocation("Mod/F", 1, "f()"), instants, ExecutorRef{},
            []() -> Async<int> { co_return 5; }));
        EXPECT_EQ(value, 5);
        const auto calls = g.second->waitFor(c.metric);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, "histogram");
        EXPECT_EQ(calls[0].value, c.recorded) << c.metric;
        EXPECT_EQ(calls[0].tags, (StatscTags{{"ios.ok", true}}));
    }
    EXPECT_THAT(reports("latency"), ElementsAre("Negative latency, this is likely a programmer error"));
}

TEST(StatscTest, FailedOperationRecordsItsLatencyThenRethrows) {
    const Log log("latency_failure");
    std::string seenError;
    auto measured = log.measureLatency<void>(
        "failing", "ios",
        [&](const Result<void>& outcome) {
            seenError = outcome.error() ? outcome.error()->domain() : "";
            return StatscTags{{"failed", outcome.isFailure()}};
        },
        []() -> Async<void> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine,
            // so the error arises inside the Async instead of at the call.
            throw Error("Download", 7, "lost");
            co_return;
        });
    try {
        blockingWait(std::move(measured));
        FAIL() << "expected the operation's error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Download");
        EXPECT_EQ(error.code(), 7);
    }
    // Filled by the tag closure through a reference, which shows that the closure ran with the
    // failed outcome before the error came back out.
    EXPECT_EQ(seenError, "Download");
    EXPECT_EQ(globals().first->waitFor("failing").at(0).tags, (StatscTags{{"ios.failed", true}}));
}

TEST(StatscTest, LogShortcutsIgnoreTheLogsGateAndMergeLowCardinalityInfo) {
    auto& g = globals();
    const Log disabled("metrics_off", {.isDisabled = true});
    disabled.count("from_disabled", 1, "ios");
    EXPECT_EQ(g.first->waitFor("from_disabled").size(), 1u);

    auto provider = std::make_shared<DefaultLogContextProvider>(
        LogContext{.userIdentityOverride = LogUserIdentity{.id = "u"},
                   .statscLowCardinalityUserInfo = {{"a", "x"}, {"plan", "free"}}});
    const Log log("metrics_ctx", {.contextProvider = provider});
    // The call's own info is laid over the context's: a changes from x to y and plan is kept. The
    // next call gives none and gets the context's as it is.
    log.count("with_override", 1, "ios", {.lowCardinalityUserInfo = StatscTags{{"a", "y"}}});
    log.histogram("without_override", 3.5, "ios");
    const auto overridden = g.first->waitFor("with_override").at(0);
    EXPECT_EQ(overridden.lowCardinalityUserInfo, (StatscTags{{"a", "y"}, {"plan", "free"}}));
    EXPECT_EQ(overridden.identity, (LogUserIdentity{.id = "u"}));
    const auto plain = g.first->waitFor("without_override").at(0);
    EXPECT_EQ(plain.lowCardinalityUserInfo, (StatscTags{{"a", "x"}, {"plan", "free"}}));
    EXPECT_EQ(plain.value, 3.5);
}

TEST(StatscTest, FacadesAreSharedByNameAndBadNamesAreReported) {
    const Log first("api", {.messagePrefix = "first "});
    const Log second("api", {.messagePrefix = "second "});
    EXPECT_EQ(first.statscClient().log().messagePrefix(), "first ");
    EXPECT_EQ(second.statscClient().log().messagePrefix(), "first ");

    const auto before = reports("statsc").size();
    const Log reserved("internal");
    const Log blank("   ");
    EXPECT_EQ(reserved.statscClient().statscNamespace().rawValue, "internal");
    EXPECT_EQ(blank.statscClient().statscNamespace().rawValue, "   ");
    (void)reserved.statscClient();
    // The client of the reserved log was asked for twice but reported once, so two reports are
    // expected. Either name is still used unchanged as the namespace.
    const auto after = reports("statsc");
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], "Namespace 'internal' is reserved for internal use");
    EXPECT_EQ(after[before + 1], "Statsc name can't be empty");
}

// Metrics leave in batches; flush hands off what waits and returns once
// every metric recorded before it, from any thread, is with every back-end.
TEST(StatscTest, FlushDeliversEveryMetricRecordedBeforeItExactlyOnce) {
    auto& g = globals();
    const Log log("flushing");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 1; i <= kPerThread; ++i) {
                // Each count carries its own value from 1 to 1000, so it can be traced: thread 2
                // with i = 3 sends 503.
                log.count("flushed", t * kPerThread + i, "ios");
                if (i % 50 == 0) log.histogram("flushed_histogram", i, "ios");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    blockingWait(Statsc::flush());
    for (auto* service : {g.first.get(), g.second.get()}) {
        // Slot 0 stays unused. A lost count leaves 0 in its slot and a repeated one leaves 2, so
        // counting the slots equal to 1 finds both, where a plain total could hide them.
        std::vector<int> seen(kThreads * kPerThread + 1, 0);
        int histograms = 0;
        for (const auto& call : service->calls()) {
            if (call.metric == "flushed") ++seen.at(static_cast<std::size_t>(call.value));
            if (call.metric == "flushed_histogram") ++histograms;
        }
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kThreads * kPerThread) << service->name;
        EXPECT_EQ(histograms, kThreads * kPerThread / 50) << service->name;
    }
    // Later metrics form a batch of their own; a flush with nothing waiting
    // returns at once.
    log.count("after_flush", 1, "ios");
    blockingWait(Statsc::flush());
    // Asks for 0 calls so as not to wait: the flush alone must have delivered the metric.
    EXPECT_EQ(g.first->waitFor("after_flush", 0).size(), 1u);
    blockingWait(Statsc::flush());
}

TEST(StatscTest, GlobalTagsWithAValueReachEveryBackEndFirst) {
    auto& g = globals();
    g.first->waitFor("", 1);  // the global tags carry no metric name
    const auto calls = g.first->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, "globals");
    EXPECT_EQ(calls.front().tags, (StatscTags{{"build", 42}}));
    EXPECT_TRUE(Statsc::allowedCharacters().contains(U'\u00e9'));
    EXPECT_TRUE(Statsc::allowedCharacters().contains(U'/'));
    EXPECT_FALSE(Statsc::allowedCharacters().contains(U'A'));
    EXPECT_EQ(appendingStatscFlushPath(*URL::parse("https://api.example.test/base")).absoluteString(),
              "https://api.example.test/base/ces/statsc/flush");
}

}  // namespace
}  // namespace nvk
