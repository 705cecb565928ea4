/*
 * Checks the report a stopwatch logs: its milestones, total, column width, number format and
 * decimal separator. A Fixture holds its own log registry and a scripted clock, so a test decides
 * the times the stopwatch reads and finds the resulting messages in its own journal. The static
 * formatting functions are called directly, without a log. The locale test changes process-wide
 * state, the ICU default locale, and puts it back at its end.
 */
#include "RecordingSink.h"

#include "nvk/Stopwatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace nvk {
namespace stopwatch_tests {

using ::testing::ElementsAre;
using test_support::Journal;
using test_support::RecordingLoggerType;

struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    LogRegistry registry;
    std::vector<double> times;
    std::size_t next = 0;
    Fixture() { registry.configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {}); }
    // Hands out the scripted times one by one; a read beyond the list throws from at(). The
    // function keeps a pointer to this Fixture, which must stay in place while the stopwatch uses
    // it.
    std::function<double()> clock() {
        return [this] { return times.at(next++); };
    }
};

TEST(StopwatchTest, ReportListsMilestonesAndTotal) {
    Fixture f;
    // The start reads 10.0, the mark 10.123 and the stop 10.2, so the rows show 0.00, 0.123
    // rounded to 0.12, and a total of 0.20.
    f.times = {10.0, 10.123, 10.2};
    const Log log("views", {.messagePrefix = "P: ", .registry = f.registry});
    Stopwatch stopwatch(log, f.clock());
    stopwatch.start();
    stopwatch.mark("Loaded");
    stopwatch.stop(LogLevel::notice, LogCallSite("Mod/F", 5, "load()"));
    const auto logs = f.journal->events("log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message,
              "P: Stopwatch Results:\n"
              "Start  |   0.00\n"
              "Loaded |   0.12\n"
              "total  |   0.20");
    EXPECT_EQ(logs[0].level, LogLevel::notice);
    EXPECT_EQ(logs[0].location, SourceLocation("Mod/F", 5, "load()"));
}

TEST(StopwatchTest, FirstMarkStartsAndStopsKeepCounting) {
    Fixture f;
    f.times = {1.0, 1.5, 2.0, 3.0, 4.0};
    const Log log("views", {.registry = f.registry});
    Stopwatch stopwatch(log, f.clock());
    stopwatch.mark("load");
    stopwatch.stop(LogLevel::info);   // total 0.5
    stopwatch.start();                // another milestone (1.0 s after load), no restart
    stopwatch.stop(LogLevel::info);   // total 2.0
    stopwatch.stop(LogLevel::debug);  // nothing logged
    const auto logs = f.journal->events("log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, "Stopwatch Results:\nload  |   0.00\ntotal |   0.50");
    EXPECT_EQ(logs[1].message, "Stopwatch Results:\nload  |   0.00\nStart |   1.00\ntotal |   2.00");
}

TEST(StopwatchTest, NeverStartedReportsThenLogsTheTotalOnly) {
    Fixture f;
    const Log log("views", {.registry = f.registry});
    // No times are scripted here, so a clock read would throw: stopping a stopwatch that was never
    // started must not read it.
    Stopwatch stopwatch(log, f.clock());
    stopwatch.stop(LogLevel::debug);
    stopwatch.stop(LogLevel::warn);
    std::vector<std::string> lines;
    for (const auto& event : f.journal->events()) {
        if (event.kind == "log" || event.kind == "assertion") lines.push_back(event.kind + ":" + event.message);
    }
    EXPECT_THAT(lines, ElementsAre("assertion:Attempted to stop stopwatch never started",
                                   "assertion:Attempted to stop stopwatch never started",
                                   "log:Stopwatch Results:\ntotal |   0.00"));
    EXPECT_EQ(f.journal->events("assertion")[0].location.function, "stop(level:file:line:function:)");
}

TEST(StopwatchTest, WidthAndNumberFormatting) {
    // The name column is as wide as the longest name but at least as wide as "total", so "abc" is
    // padded to five characters.
    EXPECT_EQ(Stopwatch::report({{"a", 0}, {"abcdefg", 0}}, 0, "."),
              "Stopwatch Results:\na       |   0.00\nabcdefg |   0.00\ntotal   |   0.00");
    EXPECT_EQ(Stopwatch::report({{"abc", 0}}, 0, "."), "Stopwatch Results:\nabc   |   0.00\ntotal |   0.00");
    // Numbers are padded to six characters with two decimals; a longer one widens the text instead
    // of being cut.
    EXPECT_EQ(Stopwatch::formatSeconds(1.5, ","), "  1,50");
    EXPECT_EQ(Stopwatch::formatSeconds(12345.678, "."), "12345.68");
}

// The separator follows the user's locale whatever the C library's
// numeric locale is (a GTK program sets that at start).
TEST(StopwatchTest, DecimalSeparatorFollowsTheUsersLocale) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const auto& [locale, separator] : {std::pair{"de_DE", ","}, std::pair{"en_US", "."}}) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(Stopwatch::currentDecimalSeparator(), separator) << locale;
    }
    icu::Locale::setDefault(saved, status);
}

TEST(StopwatchTest, DisabledLogLogsNothing) {
    Fixture f;
    f.times = {0, 1};
    const Log log("views", {.isDisabled = true, .registry = f.registry});
    Stopwatch stopwatch(log, f.clock());
    stopwatch.start();
    // Even the error level does not get past a disabled log.
    stopwatch.stop(LogLevel::error);
    EXPECT_TRUE(f.journal->events("log").empty());
}

}  // namespace
}  // namespace nvk
