#include "RecordingSink.h"

#include "nvk/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvk {
namespace log_failure_containment_tests {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test_support::Journal;
using test_support::RecordingEmitterType;
using test_support::RecordingLoggerType;

// Where a back-end throws: one of its type's calls or one of its instances'.
struct Failing {
    // Must equal the string that a method passes in, letter for letter. A name that matches no
    // call never throws.
    std::string at;
    void operator()(const std::string& call) const {
        if (call == at) throw std::runtime_error(call + " failed");
    }
};

// Holds the switch it was given, so it can be created without trouble and fail later, when an
// entry or an assertion arrives.
class ThrowingSink final : public LoggerProtocol {
public:
    explicit ThrowingSink(Failing fail) : fail_(std::move(fail)) {}
    std::string_view name() const override { return "throwing"; }
    void log(LogLevel, const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
             const SourceLocation&) override {
        fail_("log");
    }
    void reportAssertionFailure(const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {
        fail_("reportAssertionFailure");
    }

private:
    Failing fail_;
};

// Hands its own switch on to the sinks it makes, so one name can select a failure in the type or
// in an instance. With "log", for example, enabling, setting up and making a sink all succeed, and
// the throw comes with the first entry.
class ThrowingLoggerType final : public LoggerType {
public:
    explicit ThrowingLoggerType(std::string at) : fail_{std::move(at)} {}
    std::shared_ptr<LoggerProtocol> makeLogger(std::string_view) const override {
        fail_("makeLogger");
        return std::make_shared<ThrowingSink>(fail_);
    }
    // Answers true when it is not the call under test; otherwise the type would be dropped and its
    // later calls never reached.
    bool shouldEnable() const override {
        fail_("shouldEnable");
        return true;
    }
    void setUpLogging(const LogAttributes&) const override { fail_("setUpLogging"); }
    void setUserIdentity(const std::optional<LogUserIdentity>&, const LogAttributes&) const override {
        fail_("setUserIdentity");
    }
    void setGlobalAttributes(const LogAttributes&) const override { fail_("setGlobalAttributes"); }
    void logFeatureGateEvaluation(const std::string&, bool, const std::string&, const std::optional<LogUserIdentity>&,
                                  const std::optional<LogAttributes>&, const SourceLocation&) const override {
        fail_("logFeatureGateEvaluation");
    }
    void logParameterEvaluation(const std::string&, const std::string&, const LogAttributeValue&,
                                const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) const override {
        fail_("logParameterEvaluation");
    }

private:
    Failing fail_;
};

// Children inherit the switch, so a token set to fail on finish has children that fail on finish
// as well.
class ThrowingToken final : public TraceToken {
public:
    explicit ThrowingToken(Failing fail) : fail_(std::move(fail)) {}
    std::shared_ptr<TraceToken> startChild(const TraceOperationName&) override {
        fail_("startChild");
        return std::make_shared<ThrowingToken>(fail_);
    }
    void finish(TraceSpanResult) override { fail_("finish"); }

private:
    Failing fail_;
};

// Passes the switch to the tokens it starts, which lets "finish" or "startChild" get past
// startSpan and fail later on the span.
class ThrowingEmitter final : public TraceEmitting {
public:
    explicit ThrowingEmitter(Failing fail) : fail_(std::move(fail)) {}
    std::string_view name() const override { return "throwing"; }
    std::shared_ptr<TraceToken> startSpan(const std::optional<UUID>&, const std::string&,
                                          const TraceOperationName&) override {
        fail_("startSpan");
        return std::make_shared<ThrowingToken>(fail_);
    }

private:
    Failing fail_;
};

// The tracing counterpart of the throwing sink type: it passes the switch down to the emitter, and
// the emitter passes it to the tokens.
class ThrowingEmitterType final : public TraceEmitterType {
public:
    explicit ThrowingEmitterType(std::string at) : fail_{std::move(at)} {}
    std::shared_ptr<TraceEmitting> makeEmitter(std::string_view) const override {
        fail_("makeEmitter");
        return std::make_shared<ThrowingEmitter>(fail_);
    }
    bool shouldEnable() const override {
        fail_("shouldEnable");
        return true;
    }
    void setUpTracing(const LogAttributes&) const override { fail_("setUpTracing"); }

private:
    Failing fail_;
};

// The registry is left unconfigured, so a test can log first and choose the sinks and emitters
// afterwards.
struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    LogRegistry registry;

    // Picks the events of one kind in journal order and writes each as type:message, for example
    // A:queued.
    std::vector<std::string> lines(const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& event : journal->events(kind)) found.push_back(event.typeName + ":" + event.message);
        return found;
    }
};

// Every call the facility makes into a back-end, made to throw in turn
// beside two well-behaved sinks and an emitter: entries logged before and
// after configuration, assertions, the calls that reach every sink type
// and spans all reach the others, and nothing reaches the caller.
TEST(LogFailureContainmentTest, AThrowingBackEndLeavesTheCallerAndTheOthersServed) {
    // These names have to match the strings used in the throwing classes. A misspelt one would
    // make its round pass without anything having thrown.
    const char* sinkFailures[] = {"shouldEnable", "setUpLogging", "makeLogger", "log", "reportAssertionFailure",
                                  "setUserIdentity", "setGlobalAttributes", "logFeatureGateEvaluation",
                                  "logParameterEvaluation"};
    const char* emitterFailures[] = {"shouldEnable", "setUpTracing", "makeEmitter", "startSpan", "startChild",
                                     "finish"};
    struct Case {
        std::string sinkFailure;
        std::string emitterFailure;
    };
    std::vector<Case> cases;
    // One failure per case, on the sink side or on the emitter side, so a failed check points to a
    // single call. Nine sink names and six emitter names give 15 rounds.
    for (const char* at : sinkFailures) cases.push_back({at, ""});
    for (const char* at : emitterFailures) cases.push_back({"", at});

    for (const auto& c : cases) {
        SCOPED_TRACE("sink " + c.sinkFailure + ", emitter " + c.emitterFailure);
        // A new journal and registry for each round keep the counts below independent of earlier
        // rounds.
        Fixture f;
        const Log early("early", {.registry = f.registry});
        // Logged before configure, so these entries are delivered while configure runs; a sink
        // that throws on them would throw inside configure.
        EXPECT_NO_THROW(early.info("queued"));
        EXPECT_NO_THROW(early.error("queued error"));
        EXPECT_NO_THROW(f.registry.logFeatureGateEvaluation("gate", true, "provider", std::nullopt, std::nullopt, {}));

        // The throwing type stands between A and C. Deliveries to C therefore show that the
        // remaining sinks are still served after a failure, and the throwing emitter comes before
        // T for the same reason.
        EXPECT_NO_THROW(f.registry.configure({std::make_shared<RecordingLoggerType>("A", f.journal),
                                              std::make_shared<ThrowingLoggerType>(c.sinkFailure),
                                              std::make_shared<RecordingLoggerType>("C", f.journal)},
                                             {std::make_shared<ThrowingEmitterType>(c.emitterFailure),
                                              std::make_shared<RecordingEmitterType>("T", f.journal)},
                                             {}));
        // From here on sinks exist, so a throw would happen inside the logging call itself.
        EXPECT_NO_THROW(early.error("direct"));
        EXPECT_NO_THROW(early.assertionFailure("asserted"));
        EXPECT_NO_THROW(f.registry.setUserIdentity(std::nullopt, {}));
        EXPECT_NO_THROW(f.registry.setGlobalAttributes({}));
        EXPECT_NO_THROW(f.registry.logParameterEvaluation("config", "parameter", LogAttributeValue("v"),
                                                          std::nullopt, std::nullopt, {}));

        const Log late("late", {.registry = f.registry});
        // Declared outside the macro, because the statement inside it has its own scope and the
        // span is needed afterwards.
        std::shared_ptr<TraceToken> span;
        EXPECT_NO_THROW(span = late.startSpan("load", TraceOperationName("db")));
        ASSERT_NE(span, nullptr);
        // The result of startChild is used without a check: the combined span must return a usable
        // child even when one emitter's token fails to make its own.
        EXPECT_NO_THROW(span->startChild(TraceOperationName("parse"))->finish(TraceSpanResult::completed));
        EXPECT_NO_THROW(span->finish(TraceSpanResult::completed));
        // Letting go of the span is tested too, since cleanup at that point must not throw either.
        EXPECT_NO_THROW(span.reset());

        EXPECT_THAT(f.lines("log"), ElementsAre("A:queued", "C:queued", "A:queued error", "C:queued error",
                                                "A:direct", "C:direct"));
        EXPECT_THAT(f.lines("assertion"), ElementsAre("A:asserted", "C:asserted"));
        // Two events of each kind, one from A and one from C; the throwing type records nothing in
        // the journal.
        EXPECT_EQ(f.journal->events("gate").size(), 2u);
        EXPECT_EQ(f.journal->events("identity").size(), 2u);
        EXPECT_EQ(f.journal->events("globals").size(), 2u);
        EXPECT_EQ(f.journal->events("parameter").size(), 2u);
        EXPECT_THAT(f.lines("span"), ElementsAre("T:load@db"));
        // The child is finished before its parent, and its name is shown beneath the parent's as
        // load/parse.
        EXPECT_THAT(f.lines("finish"), ElementsAre("T:load/parse=completed", "T:load=completed"));
    }
}

// A failure is reported once per class, on standard error, which no sink
// feeds back into logging; a sink failing on every entry does not flood it.
TEST(LogFailureContainmentTest, EachFailingClassIsReportedOnceOnStandardError) {
    // Serves as sink and as sink type at once, through the loggerType adapter. It fails on both
    // delivery calls but leaves enabling and setting up alone, so the failures come from entries
    // alone.
    class EveryEntryFails final : public LoggerProtocol, public LoggerTypeWithoutSetUp {
    public:
        explicit EveryEntryFails(std::string_view) {}
        std::string_view name() const override { return "fails"; }
        void log(LogLevel, const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                 const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                 const SourceLocation&) override {
            throw std::runtime_error("disk full");
        }
        void reportAssertionFailure(const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                    const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                    const SourceLocation&) override {
            // An int is not derived from std::exception, so a handler for that type would miss it.
            // Containment has to catch anything thrown.
            throw 7;
        }
    };
    Fixture f;
    // The failing class comes first, so A's events below are deliveries made after a failure.
    f.registry.configure({loggerType<EveryEntryFails>(), std::make_shared<RecordingLoggerType>("A", f.journal)}, {},
                         {});
    const Log log("installer", {.registry = f.registry});
    // Capture starts after configuring, so the text holds just what the entries and the assertion
    // cause.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) log.info("entry");
    log.assertionFailure("asserted");
    const std::string reported = testing::internal::GetCapturedStderr();

    // A receives all three entries and the assertion although the sink before it failed each time.
    EXPECT_EQ(f.journal->events("log").size(), 3u);
    EXPECT_EQ(f.journal->events("assertion").size(), 1u);
    EXPECT_THAT(reported, HasSubstr("log of "));
    EXPECT_THAT(reported, HasSubstr("EveryEntryFails"));
    EXPECT_THAT(reported, HasSubstr("disk full"));
    // Three failed entries and one failed assertion make four failures, yet one line is written.
    // The captured text is printed if the count differs.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

}  // namespace log_failure_containment_tests
}  // namespace nvk
