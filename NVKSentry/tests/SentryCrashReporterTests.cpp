/*
 * Checks how the crash reporter turns bundle data, stored settings and remote flags into client
 * options, and how it reports crashes. Most tests first redirect the user defaults to a temporary
 * folder, because the settings under test are read from and written to that store. The start test
 * runs the real client against a loopback server and reads back what arrived; the others call the
 * reporter's static functions or the JSON coders directly.
 */
#include "RecordingSink.h"
#include "SentryTestSupport.h"
#include "nvk/Bundle.h"
#include "nvk/Codable.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/Log.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sentry_crash_reporter_tests {

using namespace nvk;
using nvk::test_support::FakeFlags;
using nvk::test_support::Journal;
using nvk::test_support::RecordingLoggerType;
using nvk::test_support::TemporaryFolder;

// Writes a minimal property list and makes that folder the main bundle, so code that reads the
// bundle identifier or the DSN sees these values. The DSN goes into the XML unescaped, so it must
// not contain characters such as & or <. The main bundle is process-wide and is not restored
// afterwards.
void useBundleWithDSN(const std::filesystem::path& folder, const std::string& dsn) {
    std::filesystem::create_directories(folder / "bundle");
    std::ofstream(folder / "bundle" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.installer</string>"
           "<key>NVKSentryDSN</key><string>"
        << dsn << "</string></dict></plist>\n";
    Bundle::setMain(Bundle::at(folder / "bundle"));
}

TEST(SentryCrashReporterTests, TheTracingConfigurationKeepsItsElevenKeys) {
    SentryTracingConfiguration configuration;
    configuration.sampleRate = 0.25;
    configuration.enableViewTracing = false;
    const std::string text = JSONEncoder().encode(configuration);
    EXPECT_EQ(JSONDecoder().decode<SentryTracingConfiguration>(text), configuration);
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 11u);
    EXPECT_EQ(json["sampleRate"], 0.25);
    // Decoding is strict: a single missing key throws instead of falling back to a default, so
    // adding a field to the configuration makes text stored without it undecodable.
    json.erase("enableViewTracing");
    EXPECT_THROW(JSONDecoder().decode<SentryTracingConfiguration>(json.dump()), DecodingError);
}

TEST(SentryCrashReporterTests, StartOptionsFollowTheStoredSettings) {
    TemporaryFolder folder{"sentry-options"};
    test_support::useTemporaryDefaults(folder.path);
    useBundleWithDSN(folder.path, "");
    int handled = 0;
    sentry::Options defaults;
    SentryCrashReporter::configureOptions(defaults, [&](const std::optional<Crash>&) { ++handled; });
    // With nothing stored, the traces rate is left unset rather than zero, and the optional
    // trackers stay off while uncaught exception reporting is on.
    EXPECT_FALSE(defaults.tracesSampleRate);
    EXPECT_FALSE(defaults.enableMetricKit);
    EXPECT_FALSE(defaults.enableAppHangTracking);
    EXPECT_FALSE(defaults.enableCaptureFailedRequests);
    EXPECT_TRUE(defaults.enableUncaughtNSExceptionReporting);
    EXPECT_EQ(defaults.appHangTimeoutInterval, 10);
    EXPECT_EQ(defaults.environment, "production-macos");
    EXPECT_TRUE(defaults.cacheDirectoryPath.ends_with("/io.sentry"));
    // The prefix "com.example.installer@" is 22 characters long: 21 for the bundle identifier and
    // one for the separator. What follows it is left unchecked.
    EXPECT_EQ(defaults.releaseName.value_or("").substr(0, 22), "com.example.installer@");
    // The three breadcrumbs differ in their last field alone: "navigation" is dropped, while
    // "http" and an absent value pass the filter.
    EXPECT_FALSE(defaults.beforeBreadcrumb(sentry::Breadcrumb{sentry::Level::info, "ui", "navigation"}));
    EXPECT_TRUE(defaults.beforeBreadcrumb(sentry::Breadcrumb{sentry::Level::info, "ui", "http"}));
    EXPECT_TRUE(defaults.beforeBreadcrumb(sentry::Breadcrumb{sentry::Level::info, "ui"}));

    // Settings are stored before the second configureOptions call, which has to pick them up in a
    // fresh Options object. A rate of 0.25 also switches on the automatic tracing options, but
    // file manager swizzling stays off because it has its own flag.
    SentryTracingConfiguration stored;
    stored.sampleRate = 0.25;
    sentryTracingConfigurationSetting().setValue(stored);
    sentryEnableMetricKitSetting().setValue(true);
    sentry::Options traced;
    SentryCrashReporter::configureOptions(traced, [](const std::optional<Crash>&) {});
    EXPECT_EQ(traced.tracesSampleRate, 0.25);
    EXPECT_TRUE(traced.enableAutoPerformanceTracing && traced.enableNetworkTracking && traced.enableFileIOTracing &&
                traced.enableDataSwizzling && traced.enableCoreDataTracing);
    EXPECT_FALSE(traced.enableFileManagerSwizzling);
    EXPECT_TRUE(traced.enableMetricKit);
    EXPECT_FALSE(traced.enableMetricKitRawPayloadAsAttachment);
    // Configuring hands the crash handler over without calling it, so the counter stays at zero.
    EXPECT_EQ(handled, 0);
}

TEST(SentryCrashReporterTests, AnUnknownApplicationIsReportedAndGetsTheDefaultDSN) {
    TemporaryFolder folder{"sentry-dsn"};
    auto journal = std::make_shared<Journal>();
    // The recording logger has to be installed before the DSN lookup, or the assertion it raises
    // would not reach the journal.
    Log::configure({std::make_shared<RecordingLoggerType>("rec", journal)}, {}, {});
    useBundleWithDSN(folder.path, "https://k@ingest.example.test/1");
    EXPECT_EQ(BuildInfo::application(), BuildInfo::Application::unknown);
    EXPECT_EQ(SentryCrashReporter::sentryDSN(BuildInfo::Application::unknown), "https://k@ingest.example.test/1");
    EXPECT_EQ(SentryCrashReporter::sentryDSN(BuildInfo::Application::quorREL), "https://k@ingest.example.test/1");
    const auto assertions = journal->events("assertion");
    // Two lookups were made and both returned the bundle's DSN, yet one assertion is recorded: the
    // unknown application is reported, the known one is not.
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0].logName, "sentry");
    EXPECT_EQ(assertions[0].message, "Unable to determine application");
    // The whole location is compared, line number included, so the 360 here must agree with the
    // location that sentryDSN reports.
    EXPECT_EQ(assertions[0].location, SourceLocation("NVKSentry/SentryCrashReporter", 360, "sentryDSN"));
    // The DSN is configuration, never text of a log entry.
    for (const auto& event : journal->events()) EXPECT_EQ(event.message.find("ingest"), std::string::npos);
}

TEST(SentryCrashReporterTests, CrashEventsBecomeCrashesOnlyWhenComplete) {
    sentry::Event full;
    full.timestamp = sentry::Clock::time_point(std::chrono::seconds(1700000000));
    full.releaseName = "app@1+2";
    // The exception has a type but no value. That is still complete: the crash simply carries an
    // empty reason.
    full.exceptions.push_back(sentry::ExceptionValue{"SIGSEGV", std::nullopt});
    const auto crash = SentryCrashReporter::crash(full);
    ASSERT_TRUE(crash);
    EXPECT_EQ(*crash, (Crash{*full.timestamp, "SIGSEGV", std::nullopt, "app@1+2"}));
    // Each copy lacks exactly one of the three required parts, so a rejection can be traced to
    // that part.
    auto noTimestamp = full;
    noTimestamp.timestamp.reset();
    auto noException = full;
    noException.exceptions.clear();
    auto noRelease = full;
    noRelease.releaseName.reset();
    for (const auto& event : {noTimestamp, noException, noRelease}) EXPECT_FALSE(SentryCrashReporter::crash(event));
}

TEST(SentryCrashReporterTests, WithoutACrashTheHandlerHearsNoneAtOnce) {
    TemporaryFolder folder{"sentry-start"};
    test_support::useTemporaryDefaults(folder.path);
    test::FakeTelemetryServer server;
    // Locals are destroyed in reverse order, so this must stay below the server for the client to
    // close first.
    test_support::ClosesClientFirst closesClient;
    std::vector<std::optional<Crash>> heard;
    SentryCrashReporter reporter(test_support::fakeServiceOptions(server, folder.path / "io.sentry"));
    reporter.start([&](const std::optional<Crash>& crash) { heard.push_back(crash); });
    // Checked right after start returns, with no waiting: a launch without a previous crash calls
    // the handler once, synchronously, with an empty value.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0]);
    EXPECT_FALSE(reporter.didCrashDuringLastLaunch());
    EXPECT_TRUE(sentry::SentrySDK::isEnabled());
    reporter.capture(NSException{"NSRangeException", "index 3 beyond bounds"});
    // Capturing does not promise delivery by itself; the flush has to succeed before the server's
    // requests are read.
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    const auto events = test_support::receivedItems(server, "event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "NSRangeException");
    EXPECT_EQ(events[0]["environment"], "production-macos");
}

TEST(SentryCrashReporterTests, RemoteFlagsAreStoredForTheNextLaunch) {
    TemporaryFolder folder{"sentry-update"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    // The remote keys are snake case, unlike the camel case keys of the stored JSON. Three of the
    // eleven are sent here, and updateSettingsFromStatsig has to carry them over to the matching
    // fields.
    flags->setConfig("quorrel-ios-sentry-tracing-config",
                     {{"sample_rate", 0.5}, {"enable_view_tracing", false}, {"enable_file_manager_swizzling", true}});
    flags->setGate("quorrel-ios-sentry-enable-metric-kit-raw-payload", true);
    SentryCrashReporter::updateSettingsFromStatsig();
    const auto stored = sentryTracingConfigurationSetting().value().value;
    EXPECT_EQ(stored.sampleRate, 0.5);
    EXPECT_FALSE(stored.enableViewTracing);
    EXPECT_TRUE(stored.enableFileManagerSwizzling);
    // This key was absent from the remote values and keeps its default of true, so a partial
    // remote configuration is accepted where a partial stored one is not.
    EXPECT_TRUE(stored.enableNetworkTracking);
    // No gate was set for this one, and the fake answers false for a gate it does not know; the
    // raw payload gate was set and is stored as true.
    EXPECT_FALSE(sentryEnableMetricKitSetting().value());
    EXPECT_TRUE(sentryEnableMetricKitRawPayloadSetting().value());
}

}  // namespace sentry_crash_reporter_tests
