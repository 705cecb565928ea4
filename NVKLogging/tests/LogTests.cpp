/*
 * Exercises the whole path of a log entry: gating, completion from the context, queuing before
 * configure, and delivery to sinks in order. Most tests build a registry and journal through the
 * fixture, create logs on that registry, configure it at a chosen moment and compare the recorded
 * events. Small providers and sinks defined here count questions, change their answers or stand
 * for a remote destination. Whether a log is made before or after configure matters, since that
 * decides whether its entries wait or go straight out.
 */
#include "RecordingSink.h"
#include "nvk/PersonalLogValue.h"

#include "nvk/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace nvk {
namespace log_tests {

using ::testing::ElementsAre;
using test_support::FixedLoggerPolicy;
using test_support::Journal;
using test_support::RecordingEmitterType;
using test_support::RecordingLoggerType;
using test_support::ScopedLoggerPolicy;

// Counts how often the context is asked for, which lets a test prove that a gate stopped an entry
// earlier. Without a context it returns null, which differs from a context whose fields are all
// unset.
class CountingContextProvider final : public LogContextProviding {
public:
    explicit CountingContextProvider(std::optional<LogContext> context)
        : context_(context ? std::make_shared<const LogContext>(*context) : nullptr) {}
    std::shared_ptr<const LogContext> logContext() const override {
        ++asked;
        return context_;
    }
    // Mutable because the question is asked through a const method, and atomic so that it may be
    // asked from several threads.
    mutable std::atomic<int> asked{0};

private:
    std::shared_ptr<const LogContext> context_;
};

struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    LogRegistry registry;

    // Puts the fixture's registry into the given options. A log built without this would not be
    // served by the fixture's configure, and its entries would not show up in the journal.
    LogOptions options(LogOptions base = {}) const {
        base.registry = registry;
        return base;
    }
    // An empty list is replaced by one recording type A, so this helper cannot configure a
    // registry with no types at all. A test that wants no sinks passes a type that refuses to be
    // enabled.
    void configure(std::vector<LoggerTypeRef> loggers = {},
                   std::vector<TraceEmitterTypeRef> emitters = {}, const LogAttributes& globals = {}) const {
        if (loggers.empty()) loggers.push_back(std::make_shared<RecordingLoggerType>("A", journal));
        registry.configure(loggers, emitters, globals);
    }
};

TEST(LogConfigureTest, KeepsEnabledTypesInOrderAndDeliversQueuedEntriesAfterSetUp) {
    Fixture f;
    const Log log("installer", f.options());
    // The log exists but has no sinks yet, so this entry has to wait for configure.
    log.info("early");

    f.configure({std::make_shared<RecordingLoggerType>("A", f.journal),
                 std::make_shared<RecordingLoggerType>("B", f.journal, false),
                 std::make_shared<RecordingLoggerType>("C", f.journal)},
                {}, {{"build", "42"}});
    log.info("late");

    // All types are asked first, then the kept ones are set up, then sinks are made for the
    // waiting log, and then its queue is released. B is asked and refuses, so it is neither set up
    // nor given a sink.
    EXPECT_THAT(f.journal->lines(),
                ElementsAre("shouldEnable:A::", "shouldEnable:B::", "shouldEnable:C::", "setUp:A::", "setUp:C::",
                            "make:A:installer:", "make:C:installer:", "log:A:installer:early",
                            "log:C:installer:early", "log:A:installer:late", "log:C:installer:late"));
    EXPECT_EQ(f.journal->events("setUp").front().attributes->at("build"), LogAttributeValue("42"));
}

// A sink that stands for one sending records off the machine.
class RemoteSink final : public LoggerProtocol, public LoggerTypeWithoutSetUp, public RemoteLogSink {
public:
    explicit RemoteSink(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    void log(LogLevel level, const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>&, const SourceLocation&) override {
        journal->add({.kind = "log", .typeName = "remote", .logName = std::string(name_), .level = level,
                      .message = message});
    }
    void reportAssertionFailure(const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {
        journal->add({.kind = "assertion", .typeName = "remote", .logName = std::string(name_), .message = message});
    }
    // Static because the adapter builds sinks from the class with just a name, leaving no way to
    // pass a journal in. It must be set before the first entry arrives, or the sink would
    // dereference null.
    static inline std::shared_ptr<Journal> journal;

private:
    // A view does not own its characters, so the name's storage has to outlive the sink.
    std::string_view name_;
};

// One message goes to a local and a remote sink. The local one shows the marked value in plain
// text; the remote one, recognised by its RemoteLogSink base, gets <private> in its place. Text
// without marks reaches both unchanged.
TEST(LogPersonalValueTest, RemoteSinksGetTheMessageWithoutThePersonsValues) {
    Fixture f;
    RemoteSink::journal = f.journal;
    const Log log("account", f.options());
    f.configure({std::make_shared<RecordingLoggerType>("local", f.journal), loggerType<RemoteSink>()});
    log.info("Setting 'birthday' value '" + personalLogValue("1990-01-31") + "'");
    log.assertionFailure("Voice " + personalLogValue("juniper") + " refused");
    log.info("Nothing personal");
    // The journal also holds the set-up and creation events, so the check asks that these six
    // lines be present and ignores order and extras.
    EXPECT_THAT(f.journal->lines(),
                testing::IsSupersetOf({"log:local:account:Setting 'birthday' value '1990-01-31'",
                                       "log:remote:account:Setting 'birthday' value '<private>'",
                                       "assertion:local:account:Voice juniper refused",
                                       "assertion:remote:account:Voice <private> refused",
                                       "log:local:account:Nothing personal", "log:remote:account:Nothing personal"}));

    // Marks that outside text brings along can only hide more.
    struct Case {
        std::string message;
        std::string local;
        std::string remote;
    };
    // The third case shows the direction of error: a stray mark makes the remote text lose "rest"
    // too, which was not personal. When editing these strings, note that a hex escape swallows
    // every following hex digit, so a letter from a to f cannot come directly after a mark in the
    // same literal.
    for (const auto& c : std::vector<Case>{
             {"a " + personalLogValue("x\x1fy\x1ez") + " b", "a xyz b", "a <private> b"},
             {"a \x1f" + personalLogValue("v") + " b", "a v b", "a <private> b"},
             {"a \x1e rest " + personalLogValue("v"), "a  rest v", "a <private>"},
             {personalLogValue("") + personalLogValue("w"), "w", "<private><private>"},
         }) {
        SCOPED_TRACE(c.local);
        // The same marked text feeds both views: the local one strips the marks and keeps the
        // value, the remote one drops the value with them.
        EXPECT_EQ(messageShowingPersonalValues(c.message), c.local);
        EXPECT_EQ(messageWithoutPersonalValues(c.message), c.remote);
    }
}

TEST(LogConfigureTest, QueuedEntriesReplayInOrderOnTheConfiguringThread) {
    Fixture f;
    const Log first("first", f.options());
    const Log second("second", f.options());
    // Even numbers go to the first log and odd ones to the second, so each log queues 25 entries
    // that interleave in time.
    for (int i = 0; i < 50; ++i) {
        (i % 2 ? second : first).notice("entry " + std::to_string(i), {}, NVK_LOG_SITE("run()"));
    }
    EXPECT_TRUE(f.journal->events().empty());

    std::thread::id configuringThread;
    // Configuring on another thread separates the two possible deliverers: the entries were
    // submitted on this thread but must be recorded on the one that configures.
    std::thread configurer([&] {
        configuringThread = std::this_thread::get_id();
        f.configure();
    });
    // Joining first makes the id written by that thread, and the events it recorded, readable here
    // without a race.
    configurer.join();

    // Each log's entries in submission order; the logs in creation order,
    // as each log's sinks are made and its queue released in turn.
    const auto logs = f.journal->events("log");
    ASSERT_EQ(logs.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // Turns a position in the journal into the number that was submitted. Position 24 gives
        // 48, the last entry of the first log; position 25 gives 1, the first of the second log;
        // position 49 gives 49.
        const int submitted = i < 25 ? 2 * i : 2 * (i - 25) + 1;
        EXPECT_EQ(logs[i].message, "entry " + std::to_string(submitted));
        EXPECT_EQ(logs[i].logName, i < 25 ? "first" : "second");
        EXPECT_EQ(logs[i].level, LogLevel::notice);
        EXPECT_EQ(logs[i].thread, configuringThread);
        // File and function are those of the submitting call, so the source location has to travel
        // through the queue with the entry.
        EXPECT_EQ(logs[i].location.file, "NVKLogging/LogTests.cpp");
        EXPECT_EQ(logs[i].location.function, "run()");
    }
}

// The second configure still asks and sets up Z, but a log created afterwards gets its sink from A
// alone. With sinks in place, the entry is delivered on the calling thread before warn returns.
TEST(LogConfigureTest, LaterLogsDeliverSynchronouslyAndASecondConfigureChangesNoSinks) {
    Fixture f;
    f.configure();
    f.configure({std::make_shared<RecordingLoggerType>("Z", f.journal)});
    const Log log("api", f.options());
    log.warn("now");
    EXPECT_THAT(f.journal->lines(), ElementsAre("shouldEnable:A::", "setUp:A::", "shouldEnable:Z::", "setUp:Z::",
                                                "make:A:api:", "log:A:api:now"));
    EXPECT_EQ(f.journal->events("log").front().thread, std::this_thread::get_id());
}

TEST(LogConfigureTest, AnEmptyKeptListDiscardsQueuedEntries) {
    Fixture f;
    const Log log("api", f.options());
    log.info("dropped");
    // The one type offered refuses, so no type is kept. The waiting entry is then dropped rather
    // than held for a later configure, and the entry after it is dropped as well.
    f.configure({std::make_shared<RecordingLoggerType>("B", f.journal, false)});
    log.info("also dropped");
    EXPECT_TRUE(f.journal->events("log").empty());
    EXPECT_TRUE(f.journal->events("make").empty());
}

// A log disabled by its options stops an entry before anything else is consulted. The three
// counters cover the closures, the policy and the context provider, and all have to stay 0.
TEST(LogGateTest, DisabledLogNeverAsksPolicyOrContextAndNeverEvaluates) {
    Fixture f;
    auto provider = std::make_shared<CountingContextProvider>(LogContext{});
    auto asked = std::make_shared<int>(0);
    // This policy would let entries through, so the empty journal below is due to the log's own
    // switch and not to a refusal. It is in force until the end of the scope.
    ScopedLoggerPolicy policy(std::make_shared<FixedLoggerPolicy>(true, asked));
    const Log log("off", f.options({.contextProvider = provider, .isDisabled = true}));
    int evaluated = 0;
    log.error([&] { ++evaluated; return std::string("message"); },
              {.attributes = [&] { ++evaluated; return std::optional<LogAttributes>(); }});
    log.logLazily(LogLevel::critical, [&] { ++evaluated; return std::string("message"); });
    f.configure();
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(*asked, 0);
    EXPECT_EQ(provider->asked, 0);
    // Its queues were configured empty at creation: no sink is ever made.
    EXPECT_TRUE(f.journal->events("make").empty());
    EXPECT_TRUE(f.journal->events("log").empty());
}

// Fixes the order of the gates: the policy is asked once, and its refusal ends the call before the
// context is asked or any closure runs. This keeps refused entries cheap.
TEST(LogGateTest, RefusingPolicyIsAskedBeforeTheContextAndStopsEvaluation) {
    Fixture f;
    f.configure();
    auto provider = std::make_shared<CountingContextProvider>(LogContext{});
    auto asked = std::make_shared<int>(0);
    const Log log("gated", f.options({.contextProvider = provider}));
    {
        ScopedLoggerPolicy policy(std::make_shared<FixedLoggerPolicy>(false, asked));
        int evaluated = 0;
        log.info([&] { ++evaluated; return std::string("m"); },
                 {.attributeKeyPrefix = [&] { ++evaluated; return std::string("p"); },
                  .attributes = [&] { ++evaluated; return std::optional<LogAttributes>(); }});
        EXPECT_EQ(evaluated, 0);
        EXPECT_EQ(*asked, 1);
        EXPECT_EQ(provider->asked, 0);
    }
    // The scoped policy ended with the block above, so the same log delivers again; the verdict
    // belongs to the call and is not remembered by the log.
    log.info("passes");
    EXPECT_EQ(f.journal->events("log").size(), 1u);
}

// A context can disable an entry, and its message is then not evaluated. A provider that has no
// context at all counts as no objection, and the entry goes out as usual.
TEST(LogGateTest, DisabledContextDropsAndAbsentContextChangesNothing) {
    Fixture f;
    f.configure();
    int evaluated = 0;
    const Log disabled("ctx", f.options({.contextProvider = std::make_shared<CountingContextProvider>(
                                             LogContext{.isDisabled = true})}));
    disabled.critical([&] { ++evaluated; return std::string("m"); });
    EXPECT_EQ(evaluated, 0);

    const Log absent("none", f.options({.contextProvider = std::make_shared<CountingContextProvider>(std::nullopt)}));
    absent.info("kept");
    // The log with the disabled context still has a sink made for it, because that context is
    // consulted per entry. A log disabled through its options gets none.
    EXPECT_THAT(f.journal->lines(), ElementsAre("shouldEnable:A::", "setUp:A::", "make:A:ctx:", "make:A:none:",
                                                "log:A:none:kept"));
}

// Debug entries stop before evaluation even with a sink configured and nothing disabled. The
// second call proves that the log itself works.
TEST(LogGateTest, DebugIsNeverEvaluatedOrDelivered) {
    Fixture f;
    f.configure();
    const Log log("dbg", f.options());
    int evaluated = 0;
    log.logLazily(LogLevel::debug, [&] { ++evaluated; return std::string("m"); },
                  {.attributes = [&] { ++evaluated; return std::optional<LogAttributes>(); }});
    log.logLazily(LogLevel::error, [&] { ++evaluated; return std::string("taken"); });
    // The 1 comes from the error call; the debug call would have added two more.
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(f.journal->events("log").size(), 1u);
    EXPECT_EQ(f.journal->events("log").front().level, LogLevel::error);
}

// Shows what an entry takes from the context and what it adds itself. The provider supplies
// identity, user attributes and attributes; the call may override or extend them.
TEST(LogEntryTest, CompletesMessageIdentityAndAttributesFromTheContext) {
    Fixture f;
    f.configure();
    const LogUserIdentity contextIdentity{.id = "u1", .email = "a@b.c", .accountID = "acc"};
    auto provider = std::make_shared<DefaultLogContextProvider>(LogContext{
        .userIdentityOverride = contextIdentity,
        .additionalUserAttributes = LogAttributes{{"plan", "free"}, {"seat", 1}},
        .additionalAttributes = LogAttributes{{"a", 1}, {"b", 1}},
    });
    const Log log("ws", f.options({.messagePrefix = "[ws 7] ", .contextProvider = provider}));

    // The prefix turns the call's a into x.a, so it no longer meets the context's a and both are
    // kept.
    log.info("prefixed", {.attributeKeyPrefix = "x", .attributes = {{"a", 2}}});
    // Without a prefix the keys meet: a becomes 2 and the context's b stays 1. In the same way
    // seat becomes 2 while plan is still taken from the context.
    log.info("unprefixed", {.userIdentityOverride = LogUserIdentity{.id = "u2"},
                            .additionalUserAttributes = {{"seat", 2}},
                            .attributes = {{"a", 2}}});

    const auto logs = f.journal->events("log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, "[ws 7] prefixed");
    EXPECT_EQ(logs[0].identity, contextIdentity);
    EXPECT_EQ(logs[0].userAttributes, (LogAttributes{{"plan", "free"}, {"seat", 1}}));
    EXPECT_EQ(logs[0].attributes, (LogAttributes{{"a", 1}, {"b", 1}, {"x.a", 2}}));
    // An override replaces the identity whole; the call's keys win.
    EXPECT_EQ(logs[1].identity, (LogUserIdentity{.id = "u2"}));
    EXPECT_EQ(logs[1].userAttributes, (LogAttributes{{"plan", "free"}, {"seat", 2}}));
    EXPECT_EQ(logs[1].attributes, (LogAttributes{{"a", 2}, {"b", 1}}));
}

// Answers each question with the next context of its list (the last one
// for good): a context that changes while an entry is being made.
class ChangingContextProvider final : public LogContextProviding {
public:
    // The list must hold at least one context, as the last index is computed from its size minus
    // one.
    explicit ChangingContextProvider(std::vector<LogContext> contexts) : contexts_(std::move(contexts)) {}
    std::shared_ptr<const LogContext> logContext() const override {
        // With two contexts the calls read index 0, 1, 1, 1 and so on; the counter keeps rising
        // while the index stops at the last entry.
        const auto index = std::min<std::size_t>(asked++, contexts_.size() - 1);
        return std::make_shared<const LogContext>(contexts_[index]);
    }
    mutable std::atomic<std::size_t> asked{0};

private:
    std::vector<LogContext> contexts_;
};

// The context may change between the gate and the completion of an entry. The answer given to the
// gate is not reused, so the entry carries the later identity and attributes.
TEST(LogEntryTest, EachStepAsksTheProviderAfresh) {
    Fixture f;
    f.configure();
    // Signed out when the gate asks; signed in from the next question on.
    const LogContext signedOut{.userIdentityOverride = LogUserIdentity{.id = "anonymous"}};
    const LogContext signedIn{.userIdentityOverride = LogUserIdentity{.id = "u1"},
                              .additionalUserAttributes = LogAttributes{{"plan", "pro"}},
                              .additionalAttributes = LogAttributes{{"k", "v"}}};
    struct Case {
        const char* name;
        std::function<void(const Log&)> call;
        // Four questions per call: the first meets the signed-out context, the other three the
        // signed-in one. A change that caches the context would alter this number.
        std::size_t questions;
    };
    const std::vector<Case> cases{
        {"info", [](const Log& log) { log.info("m"); }, 4},
        {"logOnce", [](const Log& log) { log.logOnce(LogLevel::info, "m", {}, LogCallSite("M/F", 1, "f()")); }, 4},
        {"assertion", [](const Log& log) { log.assertionFailure("m"); }, 4},
    };
    for (const auto& c : cases) {
        // A new provider and log for each case start the question count at 0 and the context list
        // at its beginning.
        auto provider = std::make_shared<ChangingContextProvider>(std::vector<LogContext>{signedOut, signedIn});
        const Log log("fresh", f.options({.contextProvider = provider}));
        // Taken after the log is created, because making its sink records an event too. The
        // difference of one is then the entry alone.
        const auto before = f.journal->events().size();
        c.call(log);
        const auto events = f.journal->events();
        ASSERT_EQ(events.size(), before + 1) << c.name;
        EXPECT_EQ(provider->asked, c.questions) << c.name;
        EXPECT_EQ(events.back().identity, signedIn.userIdentityOverride) << c.name;
        EXPECT_EQ(events.back().userAttributes, signedIn.additionalUserAttributes) << c.name;
        EXPECT_EQ(events.back().attributes, signedIn.additionalAttributes) << c.name;
    }
}

// Missing values stay absent instead of turning into empty maps or a blank identity, so a sink can
// tell "none given" from "given but empty".
TEST(LogEntryTest, WithoutContextOrAttributesNothingIsMadeUp) {
    Fixture f;
    f.configure();
    const Log log("plain", f.options());
    const auto error = std::make_shared<const Error>("HDIUtil", 1, "attach failed");
    log.error("failed", {.error = error});
    const auto event = f.journal->events("log").front();
    // Compares the shared pointers: the sink has to receive the very error object that was passed
    // in.
    EXPECT_EQ(event.error, error);
    EXPECT_FALSE(event.identity);
    EXPECT_FALSE(event.userAttributes);
    EXPECT_FALSE(event.attributes);
}

// The copy adds its own prefix but uses the original's sinks and queue. Hence there is a single
// make event, and the two waiting entries come out in the order they were submitted across both
// objects.
TEST(LogEntryTest, CopyWithMessagePrefixSharesSinks) {
    Fixture f;
    const Log log("web_socket", f.options());
    const Log copy = log.withMessagePrefix("[conn-1] ");
    copy.info("open");
    log.info("plain");
    f.configure();
    EXPECT_THAT(f.journal->lines(), ElementsAre("shouldEnable:A::", "setUp:A::", "make:A:web_socket:",
                                                "log:A:web_socket:[conn-1] open", "log:A:web_socket:plain"));
}

TEST(LogAttributesTest, KeyPrefixRules) {
    struct Case {
        std::optional<std::string> prefix;
        LogAttributes input;
        LogAttributes expected;
    };
    // A dot is added between prefix and key unless the prefix already ends in one, so api and api.
    // give the same result. A key that already starts with the prefix is left as it is: api.code
    // does not become api.api.code.
    const std::vector<Case> cases{
        {"api", {{"status", 1}, {"api.code", 2}}, {{"api.status", 1}, {"api.code", 2}}},
        {"api.", {{"status", 1}, {"api.code", 2}}, {{"api.status", 1}, {"api.code", 2}}},
        {"", {{"status", 1}, {".x", 2}}, {{".status", 1}, {".x", 2}}},
        {std::nullopt, {{"status", 1}}, {{"status", 1}}},
        {"p", {}, {}},
        // A key and its prefixed twin: one entry, the already-prefixed one.
        {"p", {{"k", 1}, {"p.k", 2}}, {{"p.k", 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Log::prefixedAttributes(c.input, c.prefix), c.expected) << c.prefix.value_or("<none>");
    }
    // Absent attributes stay absent even with a prefix, while an empty map in the cases above
    // stays an empty map.
    EXPECT_FALSE(Log::prefixedAttributes(std::nullopt, "p"));
}

TEST(LogOnceTest, DeliversOncePerTextAndCallSite) {
    Fixture f;
    f.configure();
    const Log log("once", f.options({.messagePrefix = "P: "}));
    for (int i = 0; i < 3; ++i) log.logOnce(LogLevel::warn, "same", {}, LogCallSite("M/F", 10, "f()"));
    log.logOnce(LogLevel::warn, "same", {}, LogCallSite("M/F", 11, "f()"));
    log.logOnce(LogLevel::warn, "other", {}, LogCallSite("M/F", 10, "f()"));
    // Remembered even at debug: a later call at another level is not delivered.
    log.logOnce(LogLevel::debug, "quiet", {}, LogCallSite("M/F", 12, "f()"));
    log.logOnce(LogLevel::error, "quiet", {}, LogCallSite("M/F", 12, "f()"));

    std::vector<std::string> messages;
    for (const auto& event : f.journal->events("log")) messages.push_back(event.message);
    EXPECT_THAT(messages, ElementsAre("P: same", "P: same", "P: other"));
}

// The memory of logOnce is bounded, so a long-running process does not collect messages without
// end. The price is that a forgotten message can be delivered again.
TEST(LogOnceTest, RemembersAtMostOneHundredMessages) {
    Fixture f;
    f.configure();
    const Log log("once", f.options());
    // The loop includes 100, so it sends 101 different messages, one more than the limit. None is
    // a repeat, so all of them are delivered.
    for (int i = 0; i <= 100; ++i) log.logOnce(LogLevel::info, "m" + std::to_string(i), {}, LogCallSite("M/F", 1, "f()"));
    EXPECT_EQ(f.journal->events("log").size(), 101u);
    // The newest is remembered; one earlier message was forgotten to make
    // room, so repeating the first hundred gets at least one through again.
    log.logOnce(LogLevel::info, "m100", {}, LogCallSite("M/F", 1, "f()"));
    EXPECT_EQ(f.journal->events("log").size(), 101u);
    for (int i = 0; i < 100; ++i) log.logOnce(LogLevel::info, "m" + std::to_string(i), {}, LogCallSite("M/F", 1, "f()"));
    // Checks for more than 101 and not for an exact count, because which message was forgotten is
    // left open, and each one let through again may push out another.
    EXPECT_GT(f.journal->events("log").size(), 101u);
}

// Gate and parameter evaluations go through the registry instead of a log. The policy is applied
// when the call is made, and accepted calls wait for configure like entries do.
TEST(LogStaticCallsTest, GateEvaluationsAreGatedAtCallTimeAndWaitForConfigure) {
    Fixture f;
    {
        ScopedLoggerPolicy policy(std::make_shared<FixedLoggerPolicy>(false));
        // Refused while the policy is in force, so this call is gone for good even though the
        // policy has ended by the time of configure.
        f.registry.logFeatureGateEvaluation("refused", true, "statsig", std::nullopt, std::nullopt,
                                            SourceLocation("M/F", 1, "f()"));
    }
    f.registry.logFeatureGateEvaluation("quorrel-ios-gate", false, "statsig", std::nullopt, std::nullopt,
                                        SourceLocation("M/F", 2, "f()"));
    f.registry.logParameterEvaluation("config", "limit", LogAttributeValue(3), std::nullopt, std::nullopt,
                                      SourceLocation("M/F", 3, "f()"));
    f.registry.setGlobalAttributes({{"k", "v"}});
    EXPECT_TRUE(f.journal->events().empty());
    f.configure({std::make_shared<RecordingLoggerType>("A", f.journal),
                 std::make_shared<RecordingLoggerType>("C", f.journal)});
    // The waiting calls run after all types are set up, in the order they were made, and each one
    // visits A and then C before the next begins.
    EXPECT_THAT(f.journal->lines(),
                ElementsAre("shouldEnable:A::", "shouldEnable:C::", "setUp:A::", "setUp:C::",
                            "gate:A::quorrel-ios-gate=false@statsig", "gate:C::quorrel-ios-gate=false@statsig",
                            "parameter:A::config.limit=3", "parameter:C::config.limit=3", "globals:A::",
                            "globals:C::"));
}

// Offers everything a sink type needs as static functions, so the loggerType adapter can stand in
// for a separate type class.
class StaticSink final : public LoggerProtocol {
public:
    explicit StaticSink(std::string_view name) : name_(name) {}
    static bool shouldEnable() { return true; }
    static void setUpLogging(const LogAttributes&) { ++setUps; }
    static void setUserIdentity(const std::optional<LogUserIdentity>&, const LogAttributes&) {}
    static void setGlobalAttributes(const LogAttributes&) {}
    static void logFeatureGateEvaluation(const std::string&, bool, const std::string&,
                                         const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                         const SourceLocation&) {}
    static void logParameterEvaluation(const std::string&, const std::string&, const LogAttributeValue&,
                                       const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                       const SourceLocation&) {}
    std::string_view name() const override { return name_; }
    void log(LogLevel, const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
             const SourceLocation&) override {
        messages.push_back(message);
    }
    void reportAssertionFailure(const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {}

    // Static, because the test never holds the sink that the adapter creates and has to read the
    // results from the class. The values last as long as the process; another test using this
    // class would have to reset them before checking exact numbers.
    static inline int setUps = 0;
    static inline std::vector<std::string> messages;

private:
    std::string_view name_;
};

// The adapter must forward to the static functions, giving one set-up call, and build instances
// with the log's name, giving the one delivered message.
TEST(LogConfigureTest, SinkClassWithStaticRequirementsAdaptsToAType) {
    LogRegistry registry;
    const Log log("static", {.registry = registry});
    registry.configure({loggerType<StaticSink>()}, {}, {});
    log.info("hello");
    EXPECT_EQ(StaticSink::setUps, 1);
    EXPECT_THAT(StaticSink::messages, ElementsAre("hello"));
}

// Four threads log while this thread configures, so some entries may take the queue and others go
// direct. The switch from one way to the other must neither lose an entry nor deliver it twice.
TEST(LogConcurrencyTest, EntriesFromManyThreadsWhileConfiguringAreEachDeliveredOnce) {
    Fixture f;
    const Log log("busy", f.options());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Holds the threads back until all have been started, which makes their logging overlap with
    // configure.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            // Each entry's text is a unique number: thread 3 with i at 199 gives 799, the highest
            // of 800.
            for (int i = 0; i < kPerThread; ++i) log.info(std::to_string(t * kPerThread + i));
        });
    }
    go = true;
    f.configure();
    // All threads must be finished before the journal is read, or late entries would be missing
    // from the count.
    for (auto& thread : threads) thread.join();
    const auto logs = f.journal->events("log");
    ASSERT_EQ(logs.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> seen(kThreads * kPerThread, 0);
    // The total alone could hide one lost and one doubled entry, so each number is counted
    // separately. The checked access throws on a number outside the range instead of writing past
    // the end.
    for (const auto& event : logs) ++seen.at(std::stoul(event.message));
    for (int count : seen) EXPECT_EQ(count, 1);
}

}  // namespace log_tests
}  // namespace nvk
