/*
 * Checks crash reporting, view logging and the termination flush against recording or fake
 * back-ends. The crash cases run a child process that dies while using a temporary folder, then
 * start crash reporting in the test process on the same folder and follow the report to analytics,
 * the log, the signal observer and the telemetry server. The view case renders headlessly and
 * reads the log journal. The flush case replaces the clock and the steps with closures, so no real
 * time passes.
 */
#include "RecordingSink.h"
#include "SentryTestSupport.h"
#include "nvk/AnalyticsCrashObserver.h"
#include "nvk/AnyViewModifier.h"
#include "nvk/Analytics.h"
#include "nvk/AppSetup.h"
#include "nvk/CrashObservers.h"
#include "nvk/CrashReporting.h"
#include "nvk/LogViewNameModifier.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Text.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstring>

extern char** environ;

namespace app_setup_tests {

using namespace nvk;
using nvk::test_support::Journal;
using nvk::test_support::RecordingLoggerType;
using nvk::test_support::TemporaryFolder;

// Records what track() receives and drops the input of the other overrides. The mutex guards the
// list, so events may arrive on a thread other than the test's.
class RecordingAnalytics final : public UnstructuredAnalyticsService {
public:
    struct Tracked {
        std::string name;
        std::optional<EventProperties> properties;
        SourceLocation location;
    };

    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}
    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const std::optional<EventProperties>& properties,
               const SourceLocation& location) override {
        std::lock_guard lock(mutex_);
        tracked_.push_back({event.analyticsName(), properties, location});
        changed_.notify_all();
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}
    void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}

    // Returns a copy made under the lock, so the caller can inspect it while more events arrive.
    std::vector<Tracked> tracked() {
        std::lock_guard lock(mutex_);
        return tracked_;
    }
    // False means that 20 seconds passed with nothing tracked. The predicate is tested before
    // waiting, so an event that came earlier returns at once.
    bool waitForOne() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !tracked_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Tracked> tracked_;
};

// Blocks until the child ends and returns its raw wait status, to be read with macros such as
// WIFSIGNALED. A failed spawn gives -1, whose low seven bits are those of a stopped process, so
// the caller's check for a signal fails then too.
int runChild(const std::filesystem::path& folder, const std::string& how) {
    const std::string program = NVK_APP_SETUP_CRASH_CHILD;
    const std::string directory = folder.string();
    // posix_spawn wants pointers to non-const characters, hence the casts. The strings behind them
    // are locals or the caller's and outlive the call.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(directory.c_str()),
                    const_cast<char*>(how.c_str()), nullptr};
    // Tells AddressSanitizer to leave SIGSEGV and SIGABRT alone in the child, so that the crash
    // takes its normal course there. Without the sanitizer the variable has no effect.
    std::string asan = "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // An inherited setting is dropped so that the name occurs once in the child's environment.
        // The prefix is 13 characters long, equals sign included.
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    }
    env.push_back(asan.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The crash tests run one case per process: the client, the facades and
// the observers are process-wide.
void expectCrashReportedAtNextStart(const std::string& how, const std::string& type, const std::string& value) {
    TemporaryFolder folder{"app-setup-crash-" + how};
    const int status = runChild(folder.path, how);
    // A failed ASSERT leaves only this helper, which is enough because its callers do nothing
    // after it.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    // The same folder the child was given, so this process starts as the next launch after the
    // crash.
    test_support::useTemporaryDefaults(folder.path);
    auto journal = std::make_shared<Journal>();
    Log::configure({std::make_shared<RecordingLoggerType>("rec", journal)}, {}, {});
    auto analytics = std::make_shared<RecordingAnalytics>();
    Analytics::configure({analytics});
    test::FakeTelemetryServer server;
    // Declared after the server and so destroyed before it: the client is closed while the server
    // still exists.
    test_support::ClosesClientFirst closesClient;
    auto signal = crashSignalObserver()();
    int signalled = 0;
    // Subscribed before crash reporting is configured, so that a crash announced during
    // configuration is counted.
    auto token = sink(signal->didCrashPublisher(), [&](Void) { ++signalled; });

    // The logger and the analytics service must be configured by now, since the observers report
    // the crash through them.
    CrashReporting::configure(std::make_shared<SentryCrashReporter>(
                                  test_support::fakeServiceOptions(server, folder.path / "io.sentry")),
                              {std::make_shared<AnalyticsCrashObserver>(), std::make_shared<LogCrashObserver>(),
                               signal});
    EXPECT_TRUE(CrashReporting::didCrashDuringLastLaunch());
    ASSERT_TRUE(analytics->waitForOne());
    // Pumps the main executor until the log entry is there, so that work queued on it gets to run.
    MainExecutor::shared().runUntil([&] { return !journal->events("log").empty(); });
    ASSERT_TRUE(sentry::SentrySDK::flush(20));

    const auto tracked = analytics->tracked();
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].name, "iOS: App: Crashed");
    EXPECT_EQ(*tracked[0].properties->at("type").stringValue(), type);
    // Compares only the start, so further text may follow: for "Segmentation fault" the first 18
    // characters are taken.
    EXPECT_EQ(tracked[0].properties->at("value").stringValue()->substr(0, value.size()), value);
    EXPECT_EQ(tracked[0].location, SourceLocation("NVKAppSetup/Analytics+Setup", 78, "handleLastCrash(_:)"));
    const auto logged = journal->events("log");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "App crashed");
    EXPECT_EQ(logged[0].logName, "crash-report");
    EXPECT_EQ(signalled, 1);
    EXPECT_TRUE(signal->crashed().value());

    const auto events = test_support::receivedItems(server, "event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "fatal");
    EXPECT_EQ(events[0]["exception"]["values"][0]["type"], type);
    EXPECT_EQ(events[0]["exception"]["values"][0]["mechanism"]["handled"], false);
    // The release names the program that crashed, not the test process that sends the report. The
    // prefix is 26 characters long with its @, and what follows it is left open.
    EXPECT_EQ(events[0]["release"].get<std::string>().substr(0, 26), "nvk_app_setup_crash_child@");
    EXPECT_EQ(events[0]["environment"], "production-macos");
    // The events that led up to the crash come with it.
    const auto& trail = events[0]["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail[0]["category"], "analytics_event");
    EXPECT_EQ(trail[0]["message"], "iOS: App: Take Screenshot");
}

TEST(AppSetupTests, ASegmentationFaultIsReportedAtTheNextStart) {
    expectCrashReportedAtNextStart("segv", "SIGSEGV", "Segmentation fault");
}

TEST(AppSetupTests, AnUncaughtExceptionIsReportedAtTheNextStart) {
    expectCrashReportedAtNextStart("throw", "crashing_installer::ImageMountError", "no volume in image");
}

TEST(AppSetupTests, WithoutACrashNoObserverActs) {
    TemporaryFolder folder{"app-setup-clean"};
    test_support::useTemporaryDefaults(folder.path);
    auto analytics = std::make_shared<RecordingAnalytics>();
    Analytics::configure({analytics});
    // No crash must track nothing, while the next call passes a crash without a type. The single
    // event expected below is therefore that of the second call.
    AnalyticsCrashObserver().handleLastCrash(std::nullopt);
    AnalyticsCrashObserver().handleLastCrash(Crash{{}, std::nullopt, "v", "r"});
    const auto tracked = analytics->tracked();
    ASSERT_EQ(tracked.size(), 1u);
    // An absent type is an absent value, not a missing key.
    ASSERT_TRUE(tracked[0].properties->contains("type"));
    EXPECT_TRUE(tracked[0].properties->at("type").isAbsent());
}

TEST(AppSetupTests, NamedViewsLogEachAppearanceWhenAsked) {
    TemporaryFolder folder{"app-setup-views"};
    test_support::useTemporaryDefaults(folder.path);
    auto journal = std::make_shared<Journal>();
    Log::configure({std::make_shared<RecordingLoggerType>("rec", journal)}, {}, {});
    const SourceLocation site("VeskInstaller/InstallerWindow", 31, "body");
    ui::HeadlessHost::Options options;
    options.size = {120, 40};
    // Both passes write to one journal, so the single entry expected afterwards also shows that
    // the pass with false logged nothing.
    for (bool logToConsole : {false, true}) {
        const AnyViewModifier modifier(LogViewNameModifier{"Checkout", site, logToConsole});
        ui::HeadlessHost host(ui::Text("Hello") | modifier, options);
        host.render();
    }
    const auto entries = journal->events("log");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].logName, "views");
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[0].message, "Checkout appeared");
    EXPECT_EQ(*entries[0].attributes->at("ios.view_name").stringValue(), "Checkout");
    // The entry carries the site given to the modifier, not a place inside the modifier's own
    // code.
    EXPECT_EQ(entries[0].location, site);
}

// The quit-time flush on a clock of the test's: each back-end stalls for a
// given time, capped by what it was given, and the flush as a whole ends
// at the one deadline however the stalls fall.
TEST(AppSetupTests, TheTerminationFlushSharesOneDeadline) {
    using namespace std::chrono_literals;
    using Clock = TerminationFlushSteps::Clock;
    const Clock::time_point start{1000s};
    // The budget is 2000 ms. In the third case metrics end at 300, so the transports are given
    // 1700; they take 200 and leave 1500 for the events, which stall until 2000. In the first case
    // metrics use up everything: the transports are still called, with 0 ms, and the events step
    // is skipped.
    struct Case {
        const char* what;
        bool metricsConfigured;
        // How long each back-end would take if nothing stopped it.
        std::chrono::milliseconds metrics, transports, events;
        // What the transports and the experimentation service were given
        // (-1: not called).
        std::chrono::milliseconds transportsGiven, eventsGiven;
        std::chrono::milliseconds elapsed;
    } cases[] = {
        {"every back-end stalled", true, 1h, 1h, 1h, 0ms, -1ms, 2000ms},
        {"metrics quick, the rest stalled", true, 300ms, 1h, 1h, 1700ms, -1ms, 2000ms},
        {"transports quick, events stalled", true, 300ms, 200ms, 1h, 1700ms, 1500ms, 2000ms},
        {"metrics not configured, all stalled", false, 1h, 1h, 1h, 2000ms, -1ms, 2000ms},
        {"all quick", true, 100ms, 100ms, 100ms, 1900ms, 1800ms, 300ms},
    };
    for (const auto& c : cases) {
        Clock::time_point now = start;
        std::optional<Clock::time_point> metricsDeadline;
        std::chrono::milliseconds transportsGiven{-1}, eventsGiven{-1};
        std::vector<std::string> order;
        TerminationFlushSteps steps;
        steps.now = [&] { return now; };
        // Without metrics the step stays an empty function, and the transports then get the full
        // 2000 ms.
        if (c.metricsConfigured) {
            steps.metrics = [&](Clock::time_point deadline) {
                order.push_back("metrics");
                metricsDeadline = deadline;
                // Advances the fake clock by the stall, but not past the deadline. The inner max
                // keeps the clock from running backwards if the deadline has already gone by.
                now = std::min(now + c.metrics, std::max(now, deadline));
            };
        }
        steps.startEvents = [&] { order.push_back("start events"); };
        // Unlike metrics, which get a point in time, this step gets the time left, and min() makes
        // it give up once that is spent.
        steps.transports = [&](std::chrono::milliseconds left) {
            order.push_back("transports");
            transportsGiven = left;
            now += std::min(c.transports, left);
        };
        steps.events = [&](std::chrono::milliseconds left) {
            order.push_back("events");
            eventsGiven = left;
            now += std::min(c.events, left);
        };
        flushWithinOneDeadline(kTerminationFlushTimeout, steps);
        if (c.metricsConfigured) {
            EXPECT_EQ(metricsDeadline, start + kTerminationFlushTimeout) << c.what;
            EXPECT_EQ(order.front(), "metrics") << c.what;
        }
        EXPECT_EQ(transportsGiven, c.transportsGiven) << c.what;
        EXPECT_EQ(eventsGiven, c.eventsGiven) << c.what;
        EXPECT_EQ(now - start, c.elapsed) << c.what;
        EXPECT_LE(now - start, kTerminationFlushTimeout) << c.what;
        // Sending of events is started in every case, even where no time remains to wait for it.
        EXPECT_NE(std::find(order.begin(), order.end(), "start events"), order.end()) << c.what;
    }
}

}  // namespace app_setup_tests
