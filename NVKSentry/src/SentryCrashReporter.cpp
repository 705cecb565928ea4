/*
 * Configures and starts the crash-reporting client and keeps the settings it starts with. Remote
 * configuration is not consulted for the tracing and metric settings at start:
 * updateSettingsFromStatsig copies the remote values into user defaults, and configureOptions
 * reads them from there, so a remote change reaches the client's options at the next start. After
 * starting the client, start sees to it that the handler hears about the previous run, with the
 * crash found or with nothing.
 */
#include "nvk/SentryCrashReporter.h"

#include "nvk/AppDirectories.h"
#include "nvk/Bundle.h"
#include "nvk/Codable.h"
#include "nvk/Log.h"
#include "nvk/SentrySDK.h"

#include <algorithm>
#include <cctype>

namespace nvk {

namespace {

// A missing bundle, a missing key and a value that is not a string all give the empty string, so
// the caller cannot tell these cases apart.
std::string infoDictionaryText(std::string_view key) {
    const auto bundle = Bundle::main();
    if (!bundle) return {};
    const PropertyList* value = bundle->objectForInfoDictionaryKey(key);
    if (!value) return {};
    const auto* text = value->string();
    return text ? *text : std::string();
}

// The unsigned char parameter matters: std::tolower is undefined for most negative values, which a
// signed char holds for bytes above 127.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The client's default release: bundle identifier "@" version "+" build.
std::string releaseName() {
    const auto bundle = Bundle::main();
    std::string identifier = bundle ? bundle->bundleIdentifier().value_or(BuildInfo::appName()) : BuildInfo::appName();
    return identifier + "@" + BuildInfo::appVersion().value_or("0") + "+" + BuildInfo::buildNumber().value_or("0");
}

}  // namespace

// The object is never deleted, so code that logs while statics are destroyed at exit still finds
// it. The flag and remote configuration accessors below work the same way.
const Log& sentryLog() {
    static const Log* log = new Log("sentry");
    return *log;
}

const StatsigRemoteConfig& sentryTracingConfigRemoteConfig() {
    static const auto* config = new StatsigRemoteConfig("quorrel-ios-sentry-tracing-config");
    return *config;
}

const StatsigFeatureFlag& sentryEnableMetricKitFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-sentry-enable-metric-kit");
    return *flag;
}

const StatsigFeatureFlag& sentryEnableMetricKitRawPayloadFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-sentry-enable-metric-kit-raw-payload");
    return *flag;
}

const StatsigFeatureFlag& disableSentryAnalyticsFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-disable-sentry-analytics");
    return *flag;
}

SettingKey<JSONSetting<SentryTracingConfiguration>> sentryTracingConfigurationSetting() {
    return SettingKey<JSONSetting<SentryTracingConfiguration>>::rawValueKey(
        "sentryTracingConfiguration", SentryTracingConfiguration{}, UserDefaults::standard());
}

SettingKey<bool> sentryEnableMetricKitSetting() {
    return SettingKey<bool>::boolKey("sentryEnableMetricKit", false, UserDefaults::standard());
}

SettingKey<bool> sentryEnableMetricKitRawPayloadSetting() {
    return SettingKey<bool>::boolKey("sentryEnableMetricKitRawPayload", false, UserDefaults::standard());
}

// Calls current() once and reads each field through that one object. The defaults given here apply
// to keys without a remote value; 0.0 for sample_rate keeps tracing off in configureOptions,
// whatever the other switches say.
SentryTracingConfiguration SentryTracingConfiguration::make(const StatsigRemoteConfig& remote) {
    const auto config = remote.current();
    // The line is an argument because __LINE__ written inside the lambda would give the lambda's
    // own line for each read.
    auto site = [](std::uint64_t line) { return LogCallSite("NVKSentry/SentryCrashReporter", line, "make(from:)"); };
    SentryTracingConfiguration out;
    out.sampleRate = config->value<double>("sample_rate", 0.0, site(__LINE__));
    out.enableAutoPerformanceTracing = config->value<bool>("enable_auto_performance_tracing", true, site(__LINE__));
    out.enableNetworkTracking = config->value<bool>("enable_network_tracking", true, site(__LINE__));
    out.enableFileIOTracing = config->value<bool>("enable_file_io_tracing", true, site(__LINE__));
    out.enableDataSwizzling = config->value<bool>("enable_data_swizzling", true, site(__LINE__));
    out.enableFileManagerSwizzling = config->value<bool>("enable_file_manager_swizzling", false, site(__LINE__));
    out.enableCoreDataTracing = config->value<bool>("enable_core_data_tracing", true, site(__LINE__));
    out.enableUIViewControllerTracing =
        config->value<bool>("enable_uiview_controller_tracing", false, site(__LINE__));
    out.enableTimeToFullDisplayTracing =
        config->value<bool>("enable_time_to_full_display_tracing", false, site(__LINE__));
    out.enablePreWarmedAppStartTracing =
        config->value<bool>("enable_pre_warmed_app_start_tracing", true, site(__LINE__));
    out.enableViewTracing = config->value<bool>("enable_view_tracing", true, site(__LINE__));
    return out;
}

// The keys must stay identical to those in encode, or settings stored earlier no longer match.
// They are not the remote names used in make: enable_view_tracing there is enableViewTracing here.
SentryTracingConfiguration SentryTracingConfiguration::decode(Decoder& decoder) {
    auto c = decoder.container();
    SentryTracingConfiguration out;
    out.sampleRate = c.decode<double>("sampleRate");
    out.enableAutoPerformanceTracing = c.decode<bool>("enableAutoPerformanceTracing");
    out.enableNetworkTracking = c.decode<bool>("enableNetworkTracking");
    out.enableFileIOTracing = c.decode<bool>("enableFileIOTracing");
    out.enableDataSwizzling = c.decode<bool>("enableDataSwizzling");
    out.enableFileManagerSwizzling = c.decode<bool>("enableFileManagerSwizzling");
    out.enableCoreDataTracing = c.decode<bool>("enableCoreDataTracing");
    out.enableUIViewControllerTracing = c.decode<bool>("enableUIViewControllerTracing");
    out.enableTimeToFullDisplayTracing = c.decode<bool>("enableTimeToFullDisplayTracing");
    out.enablePreWarmedAppStartTracing = c.decode<bool>("enablePreWarmedAppStartTracing");
    out.enableViewTracing = c.decode<bool>("enableViewTracing");
    return out;
}

void SentryTracingConfiguration::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("sampleRate", sampleRate);
    c.encode("enableAutoPerformanceTracing", enableAutoPerformanceTracing);
    c.encode("enableNetworkTracking", enableNetworkTracking);
    c.encode("enableFileIOTracing", enableFileIOTracing);
    c.encode("enableDataSwizzling", enableDataSwizzling);
    c.encode("enableFileManagerSwizzling", enableFileManagerSwizzling);
    c.encode("enableCoreDataTracing", enableCoreDataTracing);
    c.encode("enableUIViewControllerTracing", enableUIViewControllerTracing);
    c.encode("enableTimeToFullDisplayTracing", enableTimeToFullDisplayTracing);
    c.encode("enablePreWarmedAppStartTracing", enablePreWarmedAppStartTracing);
    c.encode("enableViewTracing", enableViewTracing);
}

std::string SentryCrashReporter::sentryDSN(BuildInfo::Application application) {
    switch (application) {
        case BuildInfo::Application::quorREL:
            return infoDictionaryText("NVKSentryDSN");
        case BuildInfo::Application::kavel: {
            const auto& process = BuildInfo::process();
            // The extension kind belongs to the running process, while the application is only
            // what the caller asked about. Both are tested, so asking for kavel from a quorREL
            // process gives the browser address, not the installer's.
            if (process.application() == BuildInfo::Application::kavel &&
                process.extensionKind() == BuildInfo::Extension::installer) {
                return infoDictionaryText("NVKSentryBrowserInstallerDSN");
            }
            return infoDictionaryText("NVKSentryBrowserDSN");
        }
        case BuildInfo::Application::unknown:
            break;
    }
    // An unknown application is reported, yet still gets the same address as quorREL instead of an
    // empty one.
    sentryLog().assertionFailure("Unable to determine application", {},
                                 LogCallSite("NVKSentry/SentryCrashReporter", 360, "sentryDSN"));
    return infoDictionaryText("NVKSentryDSN");
}

// Gives nothing unless the time, an exception and the release are all present; the emptiness test
// also guards front() below. Of several exceptions only the first is kept.
std::optional<Crash> SentryCrashReporter::crash(const sentry::Event& event) {
    if (!event.timestamp || event.exceptions.empty() || !event.releaseName) return std::nullopt;
    const auto& exception = event.exceptions.front();
    return Crash{*event.timestamp, exception.type, exception.value, *event.releaseName};
}

void SentryCrashReporter::configureOptions(sentry::Options& options, LastCrashHandler handler) {
    options.dsn = sentryDSN(BuildInfo::application());
    options.enableCaptureFailedRequests = false;
    // Returning nothing drops the breadcrumb, so navigation records are left out and the others
    // pass unchanged.
    options.beforeBreadcrumb = [](sentry::Breadcrumb breadcrumb) -> std::optional<sentry::Breadcrumb> {
        if (breadcrumb.type == "navigation") return std::nullopt;
        return breadcrumb;
    };
    // The callback owns the handler, as it can run after this method has returned. The handler may
    // get nothing even after a crash, when crash() finds a part of the event missing.
    options.onCrashedLastRun = [handler = std::move(handler)](const sentry::Event& event) { handler(crash(event)); };
    options.enableMetricKit = sentryEnableMetricKitSetting().value();
    options.enableMetricKitRawPayloadAsAttachment = sentryEnableMetricKitRawPayloadSetting().value();
    options.environment = lowercased("Production-" + std::string(BuildInfo::displayName(BuildInfo::platform)));
    options.enableAppHangTracking = false;
    const auto tracing = sentryTracingConfigurationSetting().value().value;
    // With a rate of 0 the block is skipped and the client keeps its own defaults for these
    // options. A rate that is not a number fails the test too.
    if (tracing.sampleRate > 0) {
        options.tracesSampleRate = tracing.sampleRate;
        options.enableAutoPerformanceTracing = tracing.enableAutoPerformanceTracing;
        options.enableNetworkTracking = tracing.enableNetworkTracking;
        options.enableFileIOTracing = tracing.enableFileIOTracing;
        options.enableDataSwizzling = tracing.enableDataSwizzling;
        options.enableFileManagerSwizzling = tracing.enableFileManagerSwizzling;
        options.enableCoreDataTracing = tracing.enableCoreDataTracing;
    }
    options.appHangTimeoutInterval = 10;
    options.enableUncaughtNSExceptionReporting = true;
    options.cacheDirectoryPath = (std::filesystem::path(appApplicationSupportDirectory().path()) / "io.sentry").string();
    options.releaseName = releaseName();
}

void SentryCrashReporter::start(LastCrashHandler handler) {
    // The handler is copied into configureOptions, not moved, because the last line of this method
    // may still call it. The hook runs after configureOptions so that it can replace what was set
    // there.
    sentry::SentrySDK::start([&](sentry::Options& options) {
        configureOptions(options, handler);
        if (optionsHook_) optionsHook_(options);
    });
    // A refused address leaves crash reporting off: said once, clearly.
    if (const auto client = sentry::SentrySDK::currentClient(); client && !client->configurationError().empty()) {
        sentryLog().error(client->configurationError() + "; crash reporting is off", {},
                          LogCallSite("NVKSentry/SentryCrashReporter", __LINE__, "start(_:)"));
    }
    // Covers a previous run without a crash; after a crash the onCrashedLastRun callback answers
    // instead.
    if (!sentry::SentrySDK::crashedLastRun()) handler(std::nullopt);
}

bool SentryCrashReporter::didCrashDuringLastLaunch() const {
    return sentry::SentrySDK::detectedStartUpCrash() || sentry::SentrySDK::crashedLastRun();
}

void SentryCrashReporter::capture(const NSException& exception) { sentry::SentrySDK::capture(exception); }

// Only writes the stored settings; nothing here touches the options of a client that is already
// running.
void SentryCrashReporter::updateSettingsFromStatsig() {
    sentryTracingConfigurationSetting().setValue(SentryTracingConfiguration::make(sentryTracingConfigRemoteConfig()));
    sentryEnableMetricKitSetting().setValue(sentryEnableMetricKitFlag().isEnabled(
        LogCallSite("NVKSentry/SentryCrashReporter", __LINE__, "updateSettingsFromStatsig()")));
    sentryEnableMetricKitRawPayloadSetting().setValue(sentryEnableMetricKitRawPayloadFlag().isEnabled(
        LogCallSite("NVKSentry/SentryCrashReporter", __LINE__, "updateSettingsFromStatsig()")));
}

}  // namespace nvk
