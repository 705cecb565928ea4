/*
 * Checks the app's start-up wiring, from the choice of analytics and metric services to delivery
 * over real client code. The first tests set fake flags and a fixed sample draw, then inspect the
 * services, tags and attributes that the set-up functions return. The StartUp fixture points each
 * back-end at a local fake server through an Info.plist, runs the start-up sequence, and lets its
 * tests track events and read what the servers received. Much of the work is asynchronous, so
 * tests pump the main executor or flush before they look; the termination tests do not, because
 * delivery must be finished when the notice returns.
 */
#include "FakeSegmentService.h"
#include "FakeStatsigServer.h"
#include "nvk/StatscService.h"
#include "nvk/StatscAnalyticsBridges.h"
#include "FakeTelemetryServer.h"
#include "SentryTestSupport.h"
#include "nvk/Analytics.h"
#include "nvk/AppSetup.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogLogger.h"
#include "nvk/DatadogLogs.h"
#include "nvk/Gzip.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/PropertyList.h"
#include "nvk/SegmentService.h"
#include "nvk/SentryAnalyticsService.h"
#include "nvk/SentrySDK.h"
#include "nvk/StatsigClient.h"
#include "nvk/StatsigAnalyticsService.h"
#include "nvk/StatsigService.h"
#include "nvk/StatscAnalyticsBridges.h"
#include "nvk/TelemetryTransport.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace app_start_up_tests {

using namespace nvk;
using namespace std::chrono_literals;
using nvk::test_support::FakeFlags;
using nvk::test_support::TemporaryFolder;

const Log& testLog() {
    static const Log* log = new Log("installer");
    return *log;
}

// The two strings travel separately: the Segment and breadcrumb checks look for the name, the
// Statsig checks for the key.
struct InstallerEvent final : AnalyticsEvent {
    std::string analyticsName() const override { return "iOS: Installer: Download Started"; }
    std::string analyticsKey() const override { return "quorrel_ios_installer_download_started"; }
};

// Turns services into short labels in their given order, so a comparison covers both the selection
// and the order. A type outside the four becomes "other" and fails the comparison instead of being
// passed over.
std::vector<std::string> kinds(const std::vector<std::shared_ptr<AnalyticsService>>& services) {
    std::vector<std::string> out;
    for (const auto& service : services) {
        if (std::dynamic_pointer_cast<StatsigAnalyticsService>(service)) out.emplace_back("statsig");
        else if (std::dynamic_pointer_cast<SegmentService>(service)) out.emplace_back("segment");
        else if (std::dynamic_pointer_cast<SentryAnalyticsService>(service)) out.emplace_back("sentry");
        else if (std::dynamic_pointer_cast<StatscAnalyticsService>(service)) out.emplace_back("statsc");
        else out.emplace_back("other");
    }
    return out;
}

TEST(AppStartUpTests, OneDrawAgainstBothRatesPicksTheSampledServicesInOrder) {
    TemporaryFolder folder{"app-start-up-sampling"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The largest double below 0.3, to test the boundary from its inner side.
    const double below = std::nextafter(0.3, 0.0);
    // A service is sampled when the draw is strictly below its rate. With rates 0.3 and 0.6, a
    // draw of 0.45 takes only Segment, and 0.1 takes both because the same draw is held against
    // each rate. At rate 0 even a draw of 0 is left out, and so is any draw against NaN, as
    // comparisons with NaN are false. The gate removes Statsig although 0.5 is below its rate of
    // 1. Sentry and statsc are not sampled and appear in every row.
    struct Row {
        JSONValue statsigRate;
        JSONValue segmentRate;
        double draw;
        bool statsigGate;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows{
        {0.3, 0.6, 0.45, false, {"segment", "sentry", "statsc"}},
        {0.3, 0.6, 0.1, false, {"statsig", "segment", "sentry", "statsc"}},
        {0.3, 0.6, below, false, {"statsig", "segment", "sentry", "statsc"}},
        // A draw equal to a rate leaves that service out.
        {0.3, 0.6, 0.3, false, {"segment", "sentry", "statsc"}},
        {0.3, 0.6, 0.6, false, {"sentry", "statsc"}},
        {0.3, 0.6, std::nextafter(0.6, 0.0), false, {"segment", "sentry", "statsc"}},
        {0.3, 0.6, 0.9, false, {"sentry", "statsc"}},
        {1.0, 1.0, std::nextafter(1.0, 0.0), false, {"statsig", "segment", "sentry", "statsc"}},
        {0.0, 0.0, 0.0, false, {"sentry", "statsc"}},
        {nan, nan, 0.0, false, {"sentry", "statsc"}},
        {1.0, 1.0, 0.5, true, {"segment", "sentry", "statsc"}},
        // Missing rates default to 1.
        {nullptr, nullptr, 0.99, false, {"statsig", "segment", "sentry", "statsc"}},
    };
    for (const auto& row : rows) {
        JSONValue::Object rates;
        // A null rate is left out of the config, so that the row tests a missing key and not a
        // null value.
        if (!row.statsigRate.isNull()) rates["statsig_sample_rate"] = row.statsigRate;
        if (!row.segmentRate.isNull()) rates["segment_sample_rate"] = row.segmentRate;
        flags->setConfig("quorrel-ios-analytics-sample-rate", rates);
        flags->setGate("quorrel-ios-disable-statsig-analytics", row.statsigGate);
        // Captured by value, as the function stays installed after this row has been handled.
        setAnalyticsSampleDraw([draw = row.draw] { return draw; });
        EXPECT_EQ(kinds(appAnalyticsServices()), row.expected) << "draw " << row.draw;
    }
    // The last draw of 0.99 is still installed and the config is now empty, so both sampled
    // services stay in while the gates take out the other two.
    flags->setConfig("quorrel-ios-analytics-sample-rate", {});
    flags->setGate("quorrel-ios-disable-sentry-analytics", true);
    flags->setGate("quorrel-ios-disable-statsc-analytics", true);
    EXPECT_EQ(kinds(appAnalyticsServices()), (std::vector<std::string>{"statsig", "segment"}));
    // Removes the fixed draw, which would otherwise outlast this test.
    setAnalyticsSampleDraw(nullptr);
}

TEST(AppStartUpTests, TheSystemDrawIsInTheUnitInterval) {
    TemporaryFolder folder{"app-start-up-draw"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    // Rates just above 0 and just below 1 tell where the draw fell.
    for (int i = 0; i < 50; ++i) {
        // min() is the smallest positive normal double, so Statsig would be chosen only for a draw
        // below it, in practice zero or a negative number. Segment at rate 1 is chosen only for a
        // draw below 1. Seeing Segment first therefore places the draw between the two.
        flags->setConfig("quorrel-ios-analytics-sample-rate",
                         {{"statsig_sample_rate", std::numeric_limits<double>::min()}, {"segment_sample_rate", 1.0}});
        const auto services = kinds(appAnalyticsServices());
        ASSERT_FALSE(services.empty());
        EXPECT_NE(services.front(), "statsig");
        EXPECT_EQ(services.front(), "segment");
    }
}

// The process the tests run in is not one the build information
// recognises, like the installer.
TEST(AppStartUpTests, TheMetricServicesFollowTheForwardingGateAndTheTagsLeaveAbsentValuesOut) {
    TemporaryFolder folder{"app-start-up-metrics"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    for (const bool forwarding : {false, true}) {
        SCOPED_TRACE(forwarding);
        flags->setGate("quorrel-ios-forwarding-statsc-metrics-to-analytics-enabled", forwarding);
        const auto services = setUpAppService();
        // The statsc service comes first either way; forwarding adds a second service behind it
        // and does not replace it.
        ASSERT_EQ(services.size(), forwarding ? 2U : 1U);
        EXPECT_TRUE(std::dynamic_pointer_cast<StatscService>(services[0]));
        if (forwarding) {
            EXPECT_TRUE(std::dynamic_pointer_cast<AnalyticsStatscService>(services[1]));
        }
    }
    const auto tags = appMetricGlobalTags();
    EXPECT_EQ(tags.at("apple_platform"), StatscTagValue("macOS"));
    EXPECT_EQ(tags.at("ios.environment"), StatscTagValue("production"));
    EXPECT_EQ(tags.at("ios.app"), StatscTagValue("unknown"));
    EXPECT_TRUE(tags.contains("os.version"));
    for (const auto& [key, value] : tags) EXPECT_TRUE(value.has_value()) << key;
    // The build tag must exist exactly when the bundle has a build number, so the test holds in
    // both situations.
    EXPECT_EQ(tags.contains("ios.build"), BuildInfo::buildNumber().has_value());
}

TEST(AppStartUpTests, GlobalLogAttributesLeaveAbsentValuesOut) {
    const auto attributes = appGlobalLogAttributes();
    EXPECT_EQ(*attributes.at("backend_environment").stringValue(), "Production");
    EXPECT_EQ(*attributes.at("apple_platform").stringValue(), "macOS");
    EXPECT_EQ(*attributes.at("ios.environment").stringValue(), "production");
    EXPECT_EQ(*attributes.at("ios.app").stringValue(), "unknown");
    EXPECT_EQ(*attributes.at("ios.process.app_name").stringValue(), "unknown");
    EXPECT_EQ(*attributes.at("ios.process.type").stringValue(), "main_app");
    EXPECT_FALSE(attributes.contains("ios.process.extension_name"));
    EXPECT_FALSE(attributes.at("app_session_id").stringValue()->empty());
    EXPECT_FALSE(attributes.at("ios.locale").stringValue()->empty());
    // The locale must be in the form with an underscore, such as en_US, not en-US.
    EXPECT_EQ(attributes.at("ios.locale").stringValue()->find('-'), std::string::npos);
    for (const auto& [key, value] : attributes) EXPECT_FALSE(value.isAbsent()) << key;
}

// Falls back to an empty object and then an empty array, so callers can loop over an event without
// breadcrumbs.
nlohmann::json breadcrumbs(const nlohmann::json& event) {
    return event.value("breadcrumbs", nlohmann::json::object()).value("values", nlohmann::json::array());
}

// Every back-end pointed at a loopback fake through the information
// dictionary, as the installer's demo configures them. Each test runs in a
// process of its own: the facades keep their first configuration.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults and both XDG directories lie inside the temporary folder, which is what
        // lets tests search that folder for anything the back-ends have stored.
        test_support::useTemporaryDefaults(folder_.path);
        ::setenv("XDG_DATA_HOME", (folder_.path / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_.path / "cache").c_str(), 1);
        // The fake servers are members and already exist here, so their addresses can be written
        // into the dictionary.
        useInfo("https://0123456789abcdef0123456789abcdef@" + sentry_.host() + "/4242");
        // Without lifecycle events Segment receives only what a test causes, and the 50 ms
        // interval sends it soon after tracking. A test can install another hook before startUp().
        SegmentService::setConfigurationHook([](SegmentConfiguration& configuration) {
            configuration.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
            configuration.flushInterval = 50ms;
        });
        flags_->setConfig("quorrel-ios-analytics-sample-rate",
                          {{"statsig_sample_rate", 0.5}, {"segment_sample_rate", 0.5}});
        // A draw of 0.25 is below both rates of 0.5, so Statsig and Segment are both chosen in
        // each run.
        setAnalyticsSampleDraw([] { return 0.25; });
    }

    // The information dictionary with the given crash-reporting DSN.
    void useInfo(const std::string& sentryDSN) {
        PropertyList::Dictionary info;
        info.set("NVKExtraCertificateAuthorityFile", PropertyList(test::FakeTelemetryServer::authorityFile()));
        info.set("NVKSegmentWriteKey", PropertyList("write-key"));
        info.set("NVKAPIHost", PropertyList(segment_.apiHost()));
        info.set("NVKDatadogChatClientToken", PropertyList("pub00000000000000000000000000000000"));
        info.set("NVKDatadogIntakeHost", PropertyList(datadog_.host()));
        info.set("NVKSentryDSN", PropertyList(sentryDSN));
        info.set("NVKStatsigClientKey", PropertyList("client-0123456789abcdefghijklmnopqrstuvwxyzABCDEFG"));
        // This entry takes a host, so the scheme is cut from the front of the fake's base URL.
        info.set("NVKStatsigHost", PropertyList(statsig_.baseURL().substr(std::string("https://").size())));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the bundle is opened on the next line.
        std::ofstream(folder_.path / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(folder_.path));
    }

    // The installer's start-up, in its order.
    void startUp() {
        // Crash reporting starts before the loggers, so messages logged in between have to be kept
        // until the loggers run. The URL session is set before the Statsig client is started
        // further down.
        setUpCrashReporting();
        statsigService()()->useURLSession(URLSession::shared());
        setUpAppLoggers();
        setUpAppServices();
        // Stands in for the first gate read of the process, which the fake
        // flags answer instead.
        statsigService()()->startIfNeeded();
    }

    // Runs main-executor work while waiting, which a plain sleep would hold up. Each slice lasts
    // at most about 10 ms, so the 20-second limit is checked regularly; false means that it ran
    // out.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MainExecutor::shared().runUntil(done, Duration::milliseconds(10));
        }
        return true;
    }

    std::vector<nlohmann::json> datadogRecords() {
        // Flushes first, as records may still be waiting in the transport. It needs the logger
        // instance and so must follow startUp(). An EXPECT is used because ASSERT can't return
        // from a function with a result.
        EXPECT_TRUE(DatadogCore::instance(DatadogLogger::instanceName())->logs()->transport()->flush(20s));
        return datadog_.jsonItems();
    }

    // Members are destroyed in reverse order: the crash-reporting client closes first, then the
    // servers stop, and the folder goes last, after everything that may use it.
    TemporaryFolder folder_{"app-start-up"};
    std::shared_ptr<FakeFlags> flags_ = FakeFlags::install();
    test::FakeSegmentService segment_;
    test::FakeTelemetryServer datadog_;
    test::FakeStatsigServer statsig_;
    test::FakeTelemetryServer sentry_;
    test_support::ClosesClientFirst closesClient_;
};

TEST_F(StartUp, InstallerEventsAndLogsReachEveryService) {
    startUp();
    Analytics::track(InstallerEvent{});
    testLog().info("Download started", {}, NVK_LOG_SITE("startDownload()"));
    // An assertion failure carries the analytics trail to the crash-reporting service.
    testLog().assertionFailure("Download failed", {}, NVK_LOG_SITE("startDownload()"));

    // Named tracks at the product-analytics service.
    ASSERT_TRUE(pumpUntil([&] { return !segment_.tracks("iOS: Installer: Download Started").empty(); }));

    // Custom events at the experimentation service.
    ASSERT_TRUE(pumpUntil([&] { return Statsig::client() && Statsig::client()->isInitialized(); }));
    // Called only after initialization has been seen, and needed so that the test doesn't depend
    // on the client's own sending schedule.
    Statsig::flush();
    ASSERT_TRUE(pumpUntil([&] {
        const auto names = statsig_.eventNames();
        // Searches the whole list, since the client may send events of its own beside this one.
        return std::find(names.begin(), names.end(), "quorrel_ios_installer_download_started") != names.end();
    }));

    // Info-level records with the global attributes at the log intake.
    const auto records = datadogRecords();
    const auto info = std::find_if(records.begin(), records.end(),
                                   [](const auto& record) { return record.value("message", "") == "Download started"; });
    ASSERT_NE(info, records.end());
    EXPECT_EQ((*info)["status"], "info");
    EXPECT_EQ((*info)["ios.app"], "unknown");
    EXPECT_EQ((*info)["ios.process.type"], "main_app");
    // This process is the main app, so the extension attribute must be missing altogether, not
    // present with an empty value.
    EXPECT_FALSE(info->contains("ios.process.extension_name"));
    // The installer's unrecognised application, reported while crash
    // reporting started, arrives once the loggers run.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
        return record.value("message", "").find("Unable to determine application") != std::string::npos;
    }));

    // Breadcrumbs of the tracked event at the crash-reporting service.
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    // Several events may have arrived, and those from before the tracking can't hold the
    // breadcrumb, so one match among them all is enough.
    bool breadcrumbSeen = false;
    for (const auto& event : test_support::receivedItems(sentry_, "event")) {
        for (const auto& crumb : breadcrumbs(event)) {
            if (crumb.value("category", "") == "analytics_event" &&
                crumb.value("message", "") == "iOS: Installer: Download Started") {
                breadcrumbSeen = true;
            }
        }
    }
    EXPECT_TRUE(breadcrumbSeen);
}

// A DSN of the old form ("key:secret@") configured for the installer: the
// secret reaches no request and no file, whatever the back-ends send and
// keep.
TEST_F(StartUp, AnOldFormDSNsSecretLeavesNoTrace) {
    const std::string secret = "5ec2e75ec2e75ec2e75ec2e75ec2e7aa";
    // Replaces the dictionary written by SetUp(), which works only because nothing has been
    // started yet.
    useInfo("https://0123456789abcdef0123456789abcdef:" + secret + "@" + sentry_.host() + "/4242");
    startUp();
    Analytics::track(InstallerEvent{});
    testLog().info("Download started", {}, NVK_LOG_SITE("startDownload()"));
    testLog().assertionFailure("Download failed", {}, NVK_LOG_SITE("startDownload()"));
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    // Called for its flush; the records themselves are not needed here.
    datadogRecords();
    // Without at least one delivered event the searches below could pass merely because nothing
    // was sent.
    ASSERT_FALSE(test_support::receivedItems(sentry_, "event").empty());
    for (const auto* server : {&sentry_, &datadog_}) {
        for (const auto& request : server->requests()) {
            EXPECT_EQ(request.body.find(secret), std::string::npos) << request.path;
            // Headers are searched as well as bodies, because a client derives its authentication
            // header from the DSN.
            for (const auto& [name, value] : request.headers) {
                EXPECT_EQ(value.find(secret), std::string::npos) << request.path << " " << name;
            }
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path)) {
        // The information dictionary is where the secret was given.
        if (!entry.is_regular_file() || entry.path() == folder_.path / "Info.plist") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Spooled batches are compressed.
        if (const auto newline = bytes.find('\n'); bytes.starts_with("NVKTB1 gzip") && newline != std::string::npos) {
            // The compressed data starts after the header line. If it can't be decompressed, the
            // raw bytes are searched instead.
            bytes = gzipDecompress(std::string_view(bytes).substr(newline + 1)).value_or(bytes);
        }
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
}

TEST_F(StartUp, WithAnalyticsDisabledNoAnalyticsServiceHearsAnything) {
    // Set before start-up, so the gate already holds when the services are chosen and the first
    // event is tracked.
    flags_->setGate("ios_analytics_disabled", true);
    startUp();
    Analytics::track(InstallerEvent{});
    testLog().info("Download started", {}, NVK_LOG_SITE("startDownload()"));
    testLog().assertionFailure("Download failed", {}, NVK_LOG_SITE("startDownload()"));
    // The Statsig client must still initialize with analytics off; flushing it then brings out any
    // event it might have queued.
    ASSERT_TRUE(pumpUntil([&] { return Statsig::client() && Statsig::client()->isInitialized(); }));
    Statsig::flush();
    // The logs still go out: once they have arrived, so would have the
    // events queued before them.
    const auto records = datadogRecords();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const auto& record) { return record.value("message", "") == "Download started"; }));
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    MainExecutor::shared().runUntilIdle();
    // Gives whatever listens for termination a last chance to send, so that an event held back
    // until then would show up in the checks below.
    NotificationCenter::defaultCenter().post(std::string(NSApplication::willTerminateNotification));
    EXPECT_TRUE(segment_.events().empty());
    // Nor is anything kept for a later start.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path)) {
        // The name is looked for at every depth of the folder, which also holds the data and cache
        // directories.
        EXPECT_NE(entry.path().filename(), "com.segment") << entry.path();
    }
    const auto names = statsig_.eventNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "quorrel_ios_installer_download_started"), names.end());
    for (const auto& event : test_support::receivedItems(sentry_, "event")) {
        for (const auto& crumb : breadcrumbs(event)) {
            // The assertion failure may still be reported as an event, but without a trail of
            // analytics events.
            EXPECT_NE(crumb.value("category", ""), "analytics_event");
        }
    }
}

TEST_F(StartUp, TerminationDeliversWhatTheBackEndsStillHold) {
    // Replaces the fixture's hook with its 50 ms interval, under which the event could arrive
    // without any termination flush.
    SegmentService::setConfigurationHook([](SegmentConfiguration& configuration) {
        configuration.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
        configuration.flushInterval = 1h;  // only the termination flush sends
    });
    // Room for a loaded machine's first connections; the program's own limit is shorter.
    flushTelemetryAtTermination(60s);
    startUp();
    Analytics::track(InstallerEvent{});
    testLog().info("Download started", {}, NVK_LOG_SITE("startDownload()"));
    // Shows that the event is still held back, so its arrival below is owed to the termination
    // notice.
    EXPECT_TRUE(segment_.tracks("iOS: Installer: Download Started").empty());
    // The client has to be initialized before the notice, as the test is about sending queued
    // events and not about a start still in progress.
    ASSERT_TRUE(pumpUntil([&] { return Statsig::client() && Statsig::client()->isInitialized(); }));
    // The experimentation service answers later than the others.
    statsig_.setEventDelay(500ms);

    // Posting runs the observers before it returns, and nothing is pumped or flushed afterwards,
    // so the checks see just what was delivered during the call.
    NotificationCenter::defaultCenter().post(std::string(NSApplication::willTerminateNotification));
    // Delivered before the notice returns: the process ends right after it.
    EXPECT_FALSE(segment_.tracks("iOS: Installer: Download Started").empty());
    const auto names = statsig_.eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "quorrel_ios_installer_download_started"), names.end());
    // Reads the server directly, because datadogRecords() would flush by itself and hide a record
    // that termination had left behind.
    const auto records = datadog_.jsonItems();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const auto& record) { return record.value("message", "") == "Download started"; }));
}

// The metrics facade hands its last batches to its back-ends before the
// analytics services are flushed, so a metric forwarded as an event goes
// out with them.
TEST_F(StartUp, TerminationFlushesTheMetricsBeforeTheAnalyticsServices) {
    SegmentService::setConfigurationHook([](SegmentConfiguration& configuration) {
        configuration.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
        configuration.flushInterval = 1h;  // only the termination flush sends
    });
    // Adds the service that turns metrics into analytics events, which gives this test a metric it
    // can look for at Segment.
    flags_->setGate("quorrel-ios-forwarding-statsc-metrics-to-analytics-enabled", true);
    flushTelemetryAtTermination(60s);
    startUp();
    // The metrics facade is not part of startUp() and is set up here, once the analytics services
    // that receive forwarded metrics are configured.
    setUpStatsc();
    testLog().count("downloads", 3, "ios.", {}, NVK_LOG_SITE("startDownload()"));
    // The metric part joins the log's name "installer", the counter's name "downloads" and the
    // kind "count".
    const std::string forwarded = "iOS: Statsc: installer.downloads.count";
    // The count is still held by the metrics facade or by Segment, so nothing has gone out before
    // the notice.
    EXPECT_TRUE(segment_.tracks(forwarded).empty());

    NotificationCenter::defaultCenter().post(std::string(NSApplication::willTerminateNotification));
    // A count of 3 becomes one event, not three. If the analytics services were flushed first, the
    // forwarded event would reach Segment too late and the list would be empty.
    EXPECT_EQ(segment_.tracks(forwarded).size(), 1U);
}

}  // namespace app_start_up_tests
