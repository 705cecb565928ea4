/*
 * Tests the crash-reporting facade and its observers with fakes that append to one shared list of
 * calls, so the order across reporter and observers can be compared in a single vector. Log
 * entries and assertion reports are read back from a recording journal. The facade's registry and
 * pause counter last for the whole process and the first reporter is kept, so a test that installs
 * its own reporter, or expects none, relies on no earlier test in the same process having
 * configured one.
 */
#include "RecordingSink.h"
#include "nvk/AnalyticsEvent.h"
#include "nvk/AppEvent.h"
#include "nvk/CrashObservers.h"
#include "nvk/CrashReporting.h"
#include "nvk/MainExecutor.h"
#include "nvk/NotificationCenter.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

namespace crash_reporting_tests {

using namespace nvk;
using nvk::test_support::Journal;
using nvk::test_support::RecordingLoggerType;

// Holds the call list by reference while the facade keeps the reporter installed beyond the test
// body, so the list must still exist whenever a call reaches the reporter.
class FakeReporter final : public CrashReporter {
public:
    explicit FakeReporter(std::optional<Crash> crash, std::vector<std::string>& calls)
        : crash_(std::move(crash)), calls_(calls) {}
    bool didCrashDuringLastLaunch() const override { return crash_.has_value(); }
    void start(LastCrashHandler handler) override {
        calls_.push_back("start");
        // Answers inside start, on the caller's thread, which gives the observers a fixed place in
        // the list: after "start" and before anything queued.
        handler(crash_);
    }
    void capture(const NSException& exception) override { calls_.push_back("capture " + exception.name); }
    void pauseAppHangTracking() override { calls_.push_back("pause"); }
    void resumeAppHangTracking() override { calls_.push_back("resume"); }

private:
    std::optional<Crash> crash_;
    std::vector<std::string>& calls_;
};

// Records its name with the release name or "none"; observer "a" told of kCrash adds "a crash
// app@1+2".
class RecordingObserver final : public CrashObserver {
public:
    RecordingObserver(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
    void handleLastCrash(const std::optional<Crash>& crash) override {
        calls_.push_back(name_ + (crash ? " crash " + crash->releaseName : " none"));
    }

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

// Makes the recording logger the only one configured, so call it before the code whose log output
// is to be checked.
std::shared_ptr<Journal> recordLogs() {
    auto journal = std::make_shared<Journal>();
    Log::configure({std::make_shared<RecordingLoggerType>("rec", journal)}, {}, {});
    return journal;
}

const Crash kCrash{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)), "SIGSEGV",
                   "Segmentation fault", "app@1+2"};

TEST(CrashReportingTests, ObserversHearFirstThenQueuedWorkRunsInOrder) {
    std::vector<std::string> calls;
    // No reporter exists yet, so these two captures wait in the facade's queue; the third, made
    // after configuration, must not overtake them.
    CrashReporting::capture(NSException{"first", std::nullopt});
    CrashReporting::capture(NSException{"second", std::nullopt});
    CrashReporting::configure(std::make_shared<FakeReporter>(kCrash, calls),
                              {std::make_shared<RecordingObserver>("a", calls),
                               std::make_shared<RecordingObserver>("b", calls)});
    CrashReporting::capture(NSException{"third", std::nullopt});
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "a crash app@1+2", "b crash app@1+2", "capture first",
                                               "capture second", "capture third"}));
    EXPECT_TRUE(CrashReporting::didCrashDuringLastLaunch());
}

TEST(CrashReportingTests, WithoutAReporterQuestionsAreAssertedAndAnsweredNo) {
    auto journal = recordLogs();
    EXPECT_FALSE(CrashReporting::didCrashDuringLastLaunch());
    // With the counter at zero this is an outermost pause, so it looks for the reporter and adds
    // the second assertion.
    CrashReporting::pauseAppHangTracking();
    const auto assertions = journal->events("assertion");
    ASSERT_EQ(assertions.size(), 2u);
    EXPECT_EQ(assertions[0].logName, "crash-report");
    EXPECT_EQ(assertions[0].message,
              "Crash reporter was not initialized before checking if app crashed during last launch");
    // The location is passed as fixed values, so it does not move when the source file is edited.
    EXPECT_EQ(assertions[0].location, SourceLocation("NVKCrashReporting/CrashReporting", 123, "reporterOrAssert"));
}

TEST(CrashReportingTests, OnlyTheOutermostPauseAndResumeReachTheReporter) {
    auto journal = recordLogs();
    std::vector<std::string> calls;
    CrashReporting::configure(std::make_shared<FakeReporter>(std::nullopt, calls), {});
    // An unmatched resume is reported but leaves the counter at zero, so the next pause still
    // counts as the outermost one.
    CrashReporting::resumeAppHangTracking();
    ASSERT_EQ(journal->events("assertion").size(), 1u);
    EXPECT_EQ(journal->events("assertion")[0].message, "resumeAppHangTracking called without a matching pause.");
    EXPECT_EQ(journal->events("assertion")[0].location.line, 107u);

    // The counter goes 1, 2, 1, and only the first step reaches the reporter; the later resume
    // takes it to 0 and is passed on.
    CrashReporting::pauseAppHangTracking();
    CrashReporting::pauseAppHangTracking();
    CrashReporting::resumeAppHangTracking();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "pause"}));
    CrashReporting::resumeAppHangTracking();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "pause", "resume"}));

    // Two menus open one after the other and close in any order.
    std::vector<AnyCancellable> bag;
    // The bag keeps the subscription alive. Being declared after calls, it is destroyed first, so
    // menu notifications stop before the list goes away.
    CrashReporting::observeMenuTracking(bag);
    auto& center = NotificationCenter::defaultCenter();
    center.post(CrashReporting::kMenuDidBeginTrackingNotification);
    center.post(CrashReporting::kMenuDidBeginTrackingNotification);
    center.post(CrashReporting::kMenuDidEndTrackingNotification);
    center.post(CrashReporting::kMenuDidEndTrackingNotification);
    // The open-menu count runs 1, 2, 1, 0, which adds just one more pause and resume to the
    // earlier pair.
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "pause", "resume", "pause", "resume"}));
    // Still the single assertion from the unmatched resume at the start: the menu's resume found
    // its pause.
    EXPECT_EQ(journal->events("assertion").size(), 1u);
}

TEST(CrashReportingTests, ObserversActOnlyOnACrash) {
    auto journal = recordLogs();
    auto signal = crashSignalObserver()();
    // Both lookups must yield the same object, or a subscriber could be listening to a signal that
    // no one sets.
    EXPECT_EQ(signal, crashSignalObserver()());
    int emitted = 0;
    // Keep the token: dropping it would end the subscription before the crash is signalled.
    auto token = sink(signal->didCrashPublisher(), [&](Void) { ++emitted; });
    LogCrashObserver log;
    // No crash comes first and must leave both observers silent. The repeated crash then tells
    // them apart: the log gains two entries, while the publisher has finished after one value.
    for (const auto& crash : {std::optional<Crash>(), std::optional<Crash>(kCrash), std::optional<Crash>(kCrash)}) {
        signal->handleLastCrash(crash);
        log.handleLastCrash(crash);
    }
    // The log observer only queues its work, so the entries do not exist until the main executor
    // is drained.
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(signal->crashed().value());
    EXPECT_EQ(emitted, 1);
    const auto entries = journal->events("log");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].logName, "crash-report");
    EXPECT_EQ(entries[0].level, LogLevel::critical);
    EXPECT_EQ(entries[0].message, "App crashed");
    EXPECT_EQ(*entries[0].attributes->at("type").stringValue(), "SIGSEGV");
    EXPECT_EQ(*entries[0].attributes->at("value").stringValue(), "Segmentation fault");
    EXPECT_TRUE(entries[0].attributes->contains("date"));
    EXPECT_EQ(entries[0].location, SourceLocation("NVKCrashReporting/LogCrashObserver", 18, "handleLastCrash(_:)"));
}

// Names join the event's name prefix and display name, keys its key prefix and raw value, which is
// why one has "Take Screenshot" and the other "take_screenshot".
TEST(CrashReportingTests, AppEventsNameThemselves) {
    EXPECT_EQ(analyticsName(AppEvent::crashed), "iOS: App: Crashed");
    EXPECT_EQ(analyticsKey(AppEvent::crashed), "quorrel_ios_app_crashed");
    EXPECT_EQ(analyticsName(AppEvent::takeScreenshot), "iOS: App: Take Screenshot");
    EXPECT_EQ(analyticsKey(AppEvent::takeScreenshot), "quorrel_ios_app_take_screenshot");
    EXPECT_EQ(appEventFromRawValue("crashed"), AppEvent::crashed);
    EXPECT_EQ(appEventFromRawValue("take_screenshot"), AppEvent::takeScreenshot);
    // The display spelling is not accepted as a raw value.
    EXPECT_FALSE(appEventFromRawValue("Crashed"));
}

}  // namespace crash_reporting_tests
