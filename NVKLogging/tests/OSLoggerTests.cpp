/*
 * Checks how OSLogger turns log calls into unified log entries: the exact text, the category and
 * the entry type. A fixture installs a recording backend in the process-wide UnifiedLogger before
 * each test and takes it out afterwards, so entries land in a vector instead of the system log.
 * Some tests log through a sink and compare the recorded entries, while others call static helpers
 * for formatting, JSON and level mapping directly. The expected strings are compared whole, so a
 * change in spacing, key order or punctuation fails a test.
 */
#include "nvk/OSLogger.h"

#include "nvk/BuildInfo.h"
#include "nvk/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace nvk {
namespace os_logger_tests {

using ::testing::ElementsAre;

// An entry as the backend received it. The defaulted equality lets ElementsAre compare category,
// type and text in one step.
struct Written {
    std::string category;
    OSLogType type;
    std::string text;
    friend bool operator==(const Written&, const Written&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Written.
// Without it a failed match would print the raw bytes of the struct.
void PrintTo(const Written& written, std::ostream* os) {
    *os << written.category << "/" << toString(written.type) << ": " << written.text;
}

class RecordingBackend final : public UnifiedLogBackend {
public:
    bool isEnabled(const std::string&, const std::string&, OSLogType type) const override {
        // An empty optional never equals a value, so with disabledType unset every type counts as
        // enabled.
        return type != disabledType;
    }
    void write(const std::string&, const std::string& category, OSLogType type, const std::string& text) override {
        // The mutex guards only this append. The tests read the vector directly, so logging must
        // have finished before they look at it.
        std::lock_guard lock(mutex);
        written.push_back({category, type, text});
    }
    std::optional<OSLogType> disabledType;
    std::mutex mutex;
    std::vector<Written> written;
};

class OSLoggerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // recorder. The fixture keeps its own shared pointer so that the entries can still be read
    // after the backend is handed over.
    void SetUp() override { UnifiedLogger::setBackend(backend); }
    void TearDown() override { UnifiedLogger::setBackend(nullptr); }
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
};

// With no error and no attributes, the text ends right after the message: no empty parentheses or
// braces follow.
TEST_F(OSLoggerTest, PlainEntryLineIsExact) {
    OSLogger sink("installer");
    sink.log(LogLevel::info, "Download finished", nullptr, std::nullopt, std::nullopt, std::nullopt,
             SourceLocation("Mod/File", 12, "run()"));
    EXPECT_THAT(backend->written,
                ElementsAre(Written{"installer", OSLogType::info, "[Mod/File:12 (run())] - Download finished"}));
}

TEST_F(OSLoggerTest, ErrorAndAttributesAreAppended) {
    const SourceLocation location("Mod/File", 3, "f()");
    const auto error = std::make_shared<const Error>("HDIUtil", 1, "attach failed");
    EXPECT_EQ(OSLogger::formattedText(location, error, std::nullopt, "Installation failed"),
              "[Mod/File:3 (f())] - Installation failed (Error: attach failed)");
    // A map whose only value is null gives the same text as an empty map: no JSON block at all,
    // not an empty pair of braces.
    EXPECT_EQ(OSLogger::formattedText(location, nullptr, LogAttributes{{"a", std::optional<int>()}}, "body"),
              "[Mod/File:3 (f())] - body");
    EXPECT_EQ(OSLogger::formattedText(location, nullptr, LogAttributes{}, "body"), "[Mod/File:3 (f())] - body");
    // The keys go in unsorted and come out in alphabetical order, which keeps the text stable. The
    // null entry "gone" is dropped, slashes in the URL stay unescaped, and each nesting level
    // indents by two more spaces. The error comes before the attributes.
    EXPECT_EQ(OSLogger::formattedText(location, error,
                                      LogAttributes{{"b", 2},
                                                    {"a", 1},
                                                    {"gone", std::nullopt},
                                                    {"url", "https://cdn.example.test/kavel/public/x.dmg"},
                                                    {"list", std::vector<int>{1, 2}},
                                                    {"nested", LogAttributes{{"z", true}}}},
                                      "body"),
              "[Mod/File:3 (f())] - body (Error: attach failed) {\n"
              "  \"a\" : 1,\n"
              "  \"b\" : 2,\n"
              "  \"list\" : [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"nested\" : {\n"
              "    \"z\" : true\n"
              "  },\n"
              "  \"url\" : \"https://cdn.example.test/kavel/public/x.dmg\"\n"
              "}");
}

TEST_F(OSLoggerTest, InvalidUTF8IsRepairedNotFatal) {
    // The literal is split because a hex escape takes every hex digit that follows, so "\xffb"
    // would be read as one escape. The byte 0xff can't occur in valid UTF-8, and it comes out as
    // U+FFFD, encoded as ef bf bd, with the letters around it kept.
    const auto json = OSLogger::prettyJSON({{"t", std::string("a\xff" "b")}});
    EXPECT_EQ(json, "{\n  \"t\" : \"a\xef\xbf\xbd" "b\"\n}");
}

TEST_F(OSLoggerTest, LevelsMapToTypes) {
    // The mapping isn't one to one: debug and info share the info type, and warn and error share
    // the error type, so the original level can't be recovered from an entry.
    const std::vector<std::pair<LogLevel, OSLogType>> table{
        {LogLevel::debug, OSLogType::info},   {LogLevel::info, OSLogType::info},
        {LogLevel::notice, OSLogType::default_}, {LogLevel::warn, OSLogType::error},
        {LogLevel::error, OSLogType::error},  {LogLevel::critical, OSLogType::fault},
    };
    for (const auto& [level, type] : table) EXPECT_EQ(OSLogger::logType(level), type) << toString(level);
    EXPECT_EQ(SyslogBackend::priority(OSLogType::fault), 2);  // LOG_CRIT
    EXPECT_EQ(SyslogBackend::priority(OSLogType::default_), 5);  // LOG_NOTICE
}

TEST_F(OSLoggerTest, DisabledTypeWritesNothing) {
    // The call below logs at warn, which maps to the error type, so this is the type to switch
    // off. The recorder's write stores whatever it is given, so an empty vector means it was never
    // called.
    backend->disabledType = OSLogType::error;
    OSLogger sink("api");
    sink.log(LogLevel::warn, "dropped", nullptr, std::nullopt, std::nullopt, std::nullopt, SourceLocation());
    EXPECT_TRUE(backend->written.empty());
}

TEST_F(OSLoggerTest, FlagEvaluationsAndAssertionFailures) {
    const SourceLocation location("Flagpole/Gates", 7, "read()");
    // The provider name and the attributes passed here don't show up in the expected line, which
    // holds only the gate and its value.
    OSLogger::logFeatureGateEvaluation("g", false, "statsig", std::nullopt, LogAttributes{{"x", 1}}, location);
    OSLogger::logParameterEvaluation("cfg", "limit", LogAttributeValue(2.5), std::nullopt, std::nullopt, location);
    OSLogger sink("auth");
    // The failure is written as a fault under the sink's own category, not under "feature-flags".
    // The location appears twice, in the usual prefix and again inside the message, and the
    // attributes are left out.
    sink.reportAssertionFailure("P: bad state", std::make_shared<const Error>("D", 2, "oops"), std::nullopt,
                                std::nullopt, LogAttributes{{"ignored", 1}}, location);
    EXPECT_THAT(backend->written,
                ElementsAre(Written{"feature-flags", OSLogType::info, "[Flagpole/Gates:7 (read())] - g: false"},
                            Written{"feature-flags", OSLogType::info, "[Flagpole/Gates:7 (read())] - cfg.limit: 2.5"},
                            Written{"auth", OSLogType::fault,
                                    "[Flagpole/Gates:7 (read())] - Assertion Failure (Flagpole/Gates:7 read()) "
                                    "P: bad state (Error: oops)"}));
}

TEST_F(OSLoggerTest, DeclinesToBeEnabledAndFallsBackToTheDefaultSubsystem) {
    EXPECT_FALSE(OSLogger::type()->shouldEnable());
    EXPECT_EQ(OSLogger::subsystem(BuildInfo::Process::mainApp(BuildInfo::Application::unknown)), "com.norvik.chat");
    EXPECT_EQ(OSLogger::subsystem(BuildInfo::Process::mainApp(BuildInfo::Application::kavel)), "com.norvik.kavel");
    EXPECT_EQ(OSLogger("x").logger().category(), "x");

    // A local registry keeps this configuration away from other logs. The type declines in
    // shouldEnable, so even after configure lists it, the info call must leave the recorder empty.
    LogRegistry registry;
    const Log log("installer", {.registry = registry});
    registry.configure({OSLogger::type()}, {}, {});
    log.info("never written");
    EXPECT_TRUE(backend->written.empty());
}

}  // namespace
}  // namespace nvk
