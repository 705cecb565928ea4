/*
 * Checks how assertion calls, assertNotNil and signposts on a log reach the sinks, and when their
 * arguments are evaluated. Two recording sink types write to one shared journal, and the tests
 * compare its events with the expected order and content. Assertion calls arrive either as
 * assertion reports or, in their AsError forms, as ordinary error entries.
 */
#include "RecordingSink.h"

#include "nvk/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nvk {
namespace log_assertion_tests {

using ::testing::ElementsAre;
using test_support::Journal;
using test_support::RecordingLoggerType;

// The registry is configured in the constructor, so entries from logs made on it are delivered at
// once instead of waiting. Both types share the journal, which is why one list can show the order
// across sinks.
struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    LogRegistry registry;
    Fixture() {
        registry.configure({std::make_shared<RecordingLoggerType>("A", journal),
                            std::make_shared<RecordingLoggerType>("B", journal)},
                           {}, {});
    }
    // Keeps just entries and assertion reports, leaving out what configuring and sink creation
    // record, and flattens them to kind:type:message so that a test can compare whole sequences.
    std::vector<std::string> deliveries() const {
        std::vector<std::string> lines;
        for (const auto& event : journal->events()) {
            if (event.kind == "log" || event.kind == "assertion") {
                lines.push_back(event.kind + ":" + event.typeName + ":" + event.message);
            }
        }
        return lines;
    }
};

TEST(LogAssertionTest, AssertionFailureGoesThroughReportAndAsErrorThroughLog) {
    Fixture f;
    const Log log("auth", {.messagePrefix = "P: ", .registry = f.registry});
    // The prefix and key join with a dot, so k arrives as auth.k. The message prefix of the log is
    // applied to the text separately.
    log.assertionFailure("broken", {.attributeKeyPrefix = "auth", .attributes = {{"k", 1}}},
                         LogCallSite("Auth/Login", 40, "login()"));
    log.assertionFailureAsError("also broken", {}, LogCallSite("Auth/Login", 41, "login()"));
    // Entries stay in call order, and within one entry sink A comes before sink B.
    EXPECT_THAT(f.deliveries(), ElementsAre("assertion:A:P: broken", "assertion:B:P: broken",
                                            "log:A:P: also broken", "log:B:P: also broken"));
    const auto events = f.journal->events("assertion");
    EXPECT_EQ(events[0].attributes, (LogAttributes{{"auth.k", 1}}));
    EXPECT_EQ(events[0].location, SourceLocation("Auth/Login", 40, "login()"));
    EXPECT_EQ(f.journal->events("log")[0].level, LogLevel::error);
}

TEST(LogAssertionTest, DefaultCallSiteIsTheCallersFileAndLine) {
    Fixture f;
    const Log log("auth", {.registry = f.registry});
    // The call must stay on the line directly below this one, or the expected number is off.
    const auto line = __LINE__ + 1;
    log.assertionFailure("here");
    const auto location = f.journal->events("assertion").front().location;
    // The reported name is the module and the file name, without the tests directory between them.
    EXPECT_EQ(location.file, "NVKLogging/LogAssertionTests.cpp");
    EXPECT_EQ(location.line, static_cast<std::uint64_t>(line));
}

// With a true condition neither form may touch its closures. The counter stays 0 across the
// message and attribute closures of both calls.
TEST(LogAssertionTest, TrueConditionEvaluatesNothing) {
    Fixture f;
    const Log log("auth", {.registry = f.registry});
    int evaluated = 0;
    log.assertThat(true, [&] { ++evaluated; return std::string("m"); },
                   {.attributes = [&] { ++evaluated; return std::optional<LogAttributes>(); }});
    log.assertThatAsError(true, [&] { ++evaluated; return std::string("m"); });
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(f.deliveries().empty());
}

TEST(LogAssertionTest, FalseConditionEvaluatesBeforeTheGates) {
    Fixture f;
    // A false condition evaluates message, prefix and attributes, in that order, even on a
    // disabled log. The disabled state then stops the delivery, so side effects in these closures
    // happen although nothing is reported.
    const Log disabled("auth", {.isDisabled = true, .registry = f.registry});
    std::vector<std::string> order;
    disabled.assertThat(false, [&] { order.push_back("message"); return std::string("m"); },
                        {.attributeKeyPrefix = [&] { order.push_back("prefix"); return std::string("p"); },
                         .attributes = [&] { order.push_back("attributes"); return std::optional<LogAttributes>(); }});
    EXPECT_THAT(order, ElementsAre("message", "prefix", "attributes"));
    EXPECT_TRUE(f.deliveries().empty());

    const Log log("auth", {.registry = f.registry});
    // On an enabled log the two forms differ in their channel: the first gives assertion events,
    // the second gives log events.
    log.assertThat(false, "reported");
    log.assertThatAsError(false, "logged");
    EXPECT_THAT(f.deliveries(), ElementsAre("assertion:A:reported", "assertion:B:reported", "log:A:logged",
                                            "log:B:logged"));
}

// An assertion made before configure is held and handed over when a sink type arrives. The journal
// is created separately here because the fixture would configure the registry too early.
TEST(LogAssertionTest, AssertionsMadeBeforeConfigureWait) {
    auto journal = std::make_shared<Journal>();
    LogRegistry registry;
    const Log log("early", {.registry = registry});
    log.assertionFailure("waiting");
    EXPECT_TRUE(journal->events().empty());
    registry.configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {});
    EXPECT_EQ(journal->events("assertion").size(), 1u);
}

// assertNotNil returns its input in both cases. A present value goes to the optional callback and
// leaves the message closure alone; an absent one is reported and skips the callback.
TEST(LogAssertionTest, AssertNotNilReportsOnlyAbsentValues) {
    Fixture f;
    auto provider = std::make_shared<DefaultLogContextProvider>(
        LogContext{.userIdentityOverride = LogUserIdentity{.id = "u"}, .additionalAttributes = LogAttributes{{"c", 1}}});
    const Log log("crash-report", {.messagePrefix = "P: ", .contextProvider = provider, .registry = f.registry});
    int evaluated = 0;
    int ran = 0;
    const std::optional<int> present = 4;
    EXPECT_EQ(assertNotNil(present, [&] { ++evaluated; return std::string("missing"); }, log), present);
    EXPECT_EQ(assertNotNil(present, "missing", log, [&](int value) { ran += value; }), present);
    EXPECT_EQ(evaluated, 0);
    // The callback ran once with 4, so the sum is 4. It must still be 4 after the absent case
    // below, whose callback would raise it to 5.
    EXPECT_EQ(ran, 4);
    EXPECT_TRUE(f.deliveries().empty());

    const std::optional<std::string> absent;
    EXPECT_FALSE(assertNotNil(absent, "no reporter", log, [&](const std::string&) { ++ran; }, nullptr,
                              {{"a", 2}}));
    EXPECT_EQ(ran, 4);
    EXPECT_THAT(f.deliveries(), ElementsAre("assertion:A:P: no reporter", "assertion:B:P: no reporter"));
    const auto event = f.journal->events("assertion").front();
    EXPECT_EQ(event.identity, (LogUserIdentity{.id = "u"}));
    // The call's attribute a and the context's attribute c are merged, and the identity comes from
    // the context, just as for ordinary entries.
    EXPECT_EQ(event.attributes, (LogAttributes{{"a", 2}, {"c", 1}}));
}

// A disabled log still runs the measured operation and returns its result, here 7, but does not
// evaluate the signpost's name.
TEST(LogSignpostTest, RunsTheOperationAndPassesItsErrorOn) {
    const Log log("object-loader", {.isDisabled = true});
    int nameEvaluated = 0;
    const auto name = [&] { ++nameEvaluated; return "EncryptedObjectLoader.loadItems"; };
    EXPECT_EQ(log.withSignpost(name, [] { return LogAttributes{}; }, NVK_LOG_SITE("loadItems()"), [] { return 7; }),
              7);
    const Error failure("Loader", 3, "unreadable");
    try {
        // The operation's own error must come out with its code and description intact, so callers
        // can wrap existing code without changing its error handling.
        log.withSignpost("load", [&]() -> int { throw failure; });
        FAIL() << "expected a throw";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(error.description(), "unreadable");
    }
    EXPECT_EQ(nameEvaluated, 0);
    // Even a disabled log hands out a token, so the caller can end it without a special case.
    auto token = log.beginSignpost();
    ASSERT_TRUE(token);
    token->end();
}

}  // namespace
}  // namespace nvk
