/*
 * Tests how a Log starts trace spans and how those spans end, judged by what recording loggers and
 * emitters write to one shared journal. Each test configures a Fixture's registry, makes a Log on
 * it and compares the journal with the expected events. The order matters: a Log made before
 * configure reaches the sinks but gets only no-op spans. A live span forwards one finish, and
 * releasing it unfinished counts as abandoned.
 */
#include "RecordingSink.h"

#include "nvk/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nvk {
namespace trace_span_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::Journal;
using test_support::RecordingEmitterType;
using test_support::RecordingLoggerType;

struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    LogRegistry registry;

    void configure(bool withEmitters = true) const {
        std::vector<TraceEmitterTypeRef> emitters;
        if (withEmitters) {
            // The emitter "off" is built with false as its last argument; the expected lines below
            // name only S and T, so a line from it would fail a test.
            emitters = {std::make_shared<RecordingEmitterType>("S", journal),
                        std::make_shared<RecordingEmitterType>("off", journal, false),
                        std::make_shared<RecordingEmitterType>("T", journal)};
        }
        registry.configure({std::make_shared<RecordingLoggerType>("A", journal)}, emitters, {});
    }
    // Keeps journal order, which the ElementsAre checks rely on, and drops log events. A finish of
    // "load" on S reads "finish:S:load=completed".
    std::vector<std::string> traceLines() const {
        std::vector<std::string> lines;
        for (const auto& event : journal->events()) {
            if (event.kind == "span" || event.kind == "child" || event.kind == "finish") {
                lines.push_back(event.kind + ":" + event.typeName + ":" + event.message);
            }
        }
        return lines;
    }
};

bool isNoOp(const std::shared_ptr<TraceToken>& token) {
    return std::dynamic_pointer_cast<NoOpSpanToken>(token) != nullptr;
}

TEST(TraceSpanTest, LogMadeBeforeConfigureGetsSinksButNeverTraces) {
    Fixture f;
    const Log early("early", {.registry = f.registry});
    f.configure();
    early.info("reaches sinks");
    auto span = early.startSpan("load", TraceOperationName("db"));
    EXPECT_TRUE(isNoOp(span));
    // A no-op span hands out a no-op child rather than null, so calls can be chained without a
    // check.
    EXPECT_TRUE(isNoOp(span->startChild(TraceOperationName("child"))));
    span->finish(TraceSpanResult::completed);
    span.reset();
    EXPECT_EQ(f.journal->events("log").size(), 1u);
    EXPECT_THAT(f.traceLines(), IsEmpty());
    EXPECT_TRUE(early.hasNoTracers());
}

TEST(TraceSpanTest, EmptyEmitterListGivesNoOpSpans) {
    Fixture f;
    f.configure(false);
    const Log log("late", {.registry = f.registry});
    EXPECT_TRUE(log.hasNoTracers());
    EXPECT_TRUE(isNoOp(log.startSpan("s", TraceOperationName("op"))));
}

TEST(TraceSpanTest, FinishReachesEveryTokenOnceAndReleaseAddsNothing) {
    Fixture f;
    f.configure();
    const Log log("late", {.registry = f.registry});
    auto span = log.startSpan("load", TraceOperationName("db"));
    ASSERT_FALSE(isNoOp(span));
    span->finish(TraceSpanResult::completed);
    // The second finish and the release are both ignored: the first result, completed, stands for
    // S and T alike.
    span->finish(TraceSpanResult::errored);
    span.reset();
    EXPECT_THAT(f.traceLines(), ElementsAre("span:S:load@db", "span:T:load@db", "finish:S:load=completed",
                                            "finish:T:load=completed"));
}

TEST(TraceSpanTest, UnfinishedSpanIsAbandonedOnReleaseAndChildrenEndOnTheirOwn) {
    Fixture f;
    f.configure();
    const Log log("late", {.registry = f.registry});
    auto span = log.startSpan("load", TraceOperationName("db"));
    auto child = span->startChild(TraceOperationName("parse"));
    span.reset();
    EXPECT_THAT(f.traceLines(), ElementsAre("span:S:load@db", "span:T:load@db", "child:S:load/parse",
                                            "child:T:load/parse", "finish:S:load=abandoned",
                                            "finish:T:load=abandoned"));
    // The child has tokens of its own that outlive the parent's. Its finish adds two events to the
    // parent's two, so index 3 belongs to the child.
    child->finish(TraceSpanResult::cancelled);
    child.reset();
    EXPECT_EQ(f.journal->events("finish").size(), 4u);
    EXPECT_EQ(f.journal->events("finish")[3].message, "load/parse=cancelled");
}

TEST(TraceSpanTest, RacingFinishesAndReleaseForwardExactlyOneFinish) {
    Fixture f;
    f.configure();
    const Log log("late", {.registry = f.registry});
    for (int round = 0; round < 50; ++round) {
        auto span = log.startSpan("race", TraceOperationName("op"));
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread owns a reference. Threads 1 and 3 finish before they release, threads 0
            // and 2 only release, so the last release comes after both finish calls and no
            // abandoned finish is due.
            threads.emplace_back([span, &go, t]() mutable {
                while (!go) std::this_thread::yield();
                if (t % 2) span->finish(TraceSpanResult::completed);
                span.reset();
            });
        }
        // Dropped before the start signal, so that the final release happens on one of the racing
        // threads.
        span.reset();
        go = true;
        for (auto& thread : threads) thread.join();
    }
    // Two emitters, one finish each per span.
    EXPECT_EQ(f.journal->events("finish").size(), 100u);
}

}  // namespace
}  // namespace nvk
