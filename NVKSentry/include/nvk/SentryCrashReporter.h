#pragma once
// The system's crash reporter on the crash-reporting client: it chooses the
// DSN by application, starts the client with the system's options, turns
// the client's report of the previous run's crash into a Crash and forwards
// non-fatal exceptions. App-hang tracking stays off, so pausing does
// nothing.
//
// The three DSNs are information-dictionary values of the build
// ("NVKSentryDSN", "NVKSentryBrowserDSN", "NVKSentryBrowserInstallerDSN");
// a missing or empty one leaves the client disabled (nothing is sent, the
// previous run's crash is still read). DSNs are never logged.

#include "nvk/BuildInfo.h"
#include "nvk/CrashReporter.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/JSONSetting.h"
#include "nvk/SentryOptions.h"
#include "nvk/SentryTypes.h"
#include "nvk/SettingKey.h"

#include <functional>
#include <optional>
#include <string>

namespace nvk {

class Decoder;
class Encoder;

class SentryCrashReporter final : public CrashReporter {
public:
    struct SentryTracingConfiguration {
        double sampleRate = 0.0;
        bool enableAutoPerformanceTracing = true;
        bool enableNetworkTracking = true;
        bool enableFileIOTracing = true;
        bool enableDataSwizzling = true;
        bool enableFileManagerSwizzling = false;
        bool enableCoreDataTracing = true;
        bool enableUIViewControllerTracing = false;
        bool enableTimeToFullDisplayTracing = false;
        bool enablePreWarmedAppStartTracing = true;
        bool enableViewTracing = true;

        // The eleven parameters of the remote config, defaults as above.
        static SentryTracingConfiguration make(const StatsigRemoteConfig& config);

        // All eleven keys are required.
        static SentryTracingConfiguration decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const SentryTracingConfiguration&, const SentryTracingConfiguration&) = default;
    };

    // Adjusts the start options after the system's own (the transport,
    // trust and cache folder of tests); none in the application.
    using OptionsHook = std::function<void(sentry::Options&)>;

    explicit SentryCrashReporter(OptionsHook optionsHook = {}) : optionsHook_(std::move(optionsHook)) {}

    bool didCrashDuringLastLaunch() const override;
    void start(LastCrashHandler handler) override;
    void capture(const NSException& exception) override;
    void pauseAppHangTracking() override {}
    void resumeAppHangTracking() override {}

    // The options the system starts the client with.
    static void configureOptions(sentry::Options& options, LastCrashHandler handler);
    // The DSN of the application's process (reports an unknown application).
    static std::string sentryDSN(BuildInfo::Application application);
    // The previous run's crash of a crash event; none without a timestamp,
    // an exception or a release.
    static std::optional<Crash> crash(const sentry::Event& event);
    // Writes the three next-launch settings from remote flags.
    static void updateSettingsFromStatsig();

private:
    OptionsHook optionsHook_;
};

using SentryTracingConfiguration = SentryCrashReporter::SentryTracingConfiguration;

// The next-launch settings in the standard user defaults.
SettingKey<JSONSetting<SentryTracingConfiguration>> sentryTracingConfigurationSetting();
SettingKey<bool> sentryEnableMetricKitSetting();
SettingKey<bool> sentryEnableMetricKitRawPayloadSetting();

// The declarations read by the Sentry back-ends.
const StatsigRemoteConfig& sentryTracingConfigRemoteConfig();  // "quorrel-ios-sentry-tracing-config"
const StatsigFeatureFlag& sentryEnableMetricKitFlag();         // "quorrel-ios-sentry-enable-metric-kit"
const StatsigFeatureFlag& sentryEnableMetricKitRawPayloadFlag();
const StatsigFeatureFlag& disableSentryAnalyticsFlag();  // "quorrel-ios-disable-sentry-analytics"

// The log named "sentry".
const class Log& sentryLog();

}  // namespace nvk
