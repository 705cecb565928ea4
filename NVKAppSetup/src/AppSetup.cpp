/*
 * Connects crash reporting, logging, analytics and metrics to their back-ends, and drains them
 * when the application terminates. Each set-up function builds its list of back-ends and passes it
 * to one configure call; for analytics and metrics, flags and sample rates read at that moment
 * decide who is in the list. setUpAppLoggers() also registers the termination observer, which
 * assembles the flush steps and runs them through flushWithinOneDeadline(). The metrics set-up and
 * that observer share one flag, read only at termination, so setUpStatsc() may run after the
 * observer is registered.
 */
#include "nvk/AppSetup.h"

#include "nvk/Analytics.h"
#include "nvk/AnalyticsCrashObserver.h"
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnyAttributeValue.h"
#include "nvk/AnyViewModifier.h"
#include "nvk/AppSessionID.h"
#include "nvk/BackendEnvironment.h"
#include "nvk/BuildInfo.h"
#include "nvk/CrashObservers.h"
#include "nvk/CrashReporting.h"
#include "nvk/DatadogFeatureFlags.h"
#include "nvk/DatadogLogger.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Locale.h"
#include "nvk/MinimalLanguageIdentifier.h"
#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/Log.h"
#include "nvk/LogViewNameModifier.h"
#include "nvk/LoggerViewName.h"
#include "nvk/OSLogger.h"
#include "nvk/SegmentService.h"
#include "nvk/SentryAnalyticsService.h"
#include "nvk/SentryCrashReporter.h"
#include "nvk/SentryLogger.h"
#include "nvk/SentryTraceEmitter.h"
#include "nvk/StatsigAnalyticsService.h"
#include "nvk/StatscAnalyticsBridges.h"
#include "nvk/StatscService.h"
#include "nvk/Task.h"
#include "nvk/StatsigClient.h"
#include "nvk/TelemetryTransport.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>

namespace nvk {

namespace {

// Set once setUpStatsc() has configured the facade: before that its flush
// would wait for back-ends that never come.
std::atomic<bool>& isStatscConfigured() {
    static std::atomic<bool> configured{false};
    return configured;
}

// Waits for the facade's flush at most until deadline; the flush goes on
// by itself when the time is up.
void flushStatscUntil(std::chrono::steady_clock::time_point deadline) {
    // Shared by the waiting thread and the task. Each holds a reference, so a task that finishes
    // after the deadline still has a valid mutex to lock.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    auto done = std::make_shared<Done>();
    Task<void>(TaskOptions{.name = "flushStatscAtTermination"}, [done]() -> Async<void> {
        // A failed flush counts as finished too; otherwise the waiter would sit out the whole
        // deadline.
        try {
            co_await Statsc::flush();
        } catch (...) {
            // Nothing to report at termination.
        }
        {
            // Changed under the mutex so that the notification cannot fall between the waiter's
            // check and its sleep.
            std::lock_guard lock(done->mutex);
            done->finished = true;
        }
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    // The predicate covers a flush that was done before the wait began, and spurious wake-ups.
    // Whether it finished or ran out of time makes no difference to the caller.
    done->changed.wait_until(lock, deadline, [&] { return done->finished; });
}

// Never destroyed, like the other function-local objects below, so it can still be used while the
// process is shutting down.
std::mutex& drawMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Guarded by drawMutex(). An empty function means that the system's random source is used.
std::function<double()>& drawOverride() {
    static auto* draw = new std::function<double()>;
    return *draw;
}

double drawSample() {
    {
        // The replacement runs with the mutex held, so it must not call setAnalyticsSampleDraw()
        // itself: that would lock the same mutex twice.
        std::lock_guard lock(drawMutex());
        if (drawOverride()) return drawOverride()();
    }
    std::random_device source;
    // Two 32-bit values make 64 bits, and the shift leaves 53, as many as a double holds exactly.
    // The largest result is (2^53 - 1) * 2^-53, just under 1; bits of 2^52 give 0.5.
    const std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32 | source()) >> 11;
    return static_cast<double>(bits) * 0x1p-53;
}

const StatsigFeatureFlag& analyticsDisabledFlag() {
    static const auto* flag = new StatsigFeatureFlag("ios_analytics_disabled");
    return *flag;
}

const StatsigFeatureFlag& disableStatsigAnalyticsFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-disable-statsig-analytics");
    return *flag;
}

const StatsigRemoteConfig& analyticsSampleRateConfig() {
    static const auto* config = new StatsigRemoteConfig("quorrel-ios-analytics-sample-rate");
    return *config;
}

// The switch has no default, so compilers can warn when an enumerator is added; the last return
// serves values outside the enumeration.
std::string_view applicationName(BuildInfo::Application application) {
    switch (application) {
    case BuildInfo::Application::quorREL: return "quorREL";
    case BuildInfo::Application::kavel: return "kavel";
    case BuildInfo::Application::unknown: return "unknown";
    }
    return "unknown";
}

std::string_view extensionName(BuildInfo::Extension extension) {
    switch (extension) {
    case BuildInfo::Extension::widgets: return "widgets";
    case BuildInfo::Extension::menuBarAgentHelper: return "menuBarAgentHelper";
    case BuildInfo::Extension::installer: return "installer";
    }
    return "installer";
}

}  // namespace

void setAnalyticsSampleDraw(std::function<double()> draw) {
    std::lock_guard lock(drawMutex());
    drawOverride() = std::move(draw);
}

void setUpCrashReporting() {
    auto reporter = std::make_shared<SentryCrashReporter>();
    // The crash-signal observer comes from a registration: the first call names it, the second
    // resolves it.
    std::vector<std::shared_ptr<CrashObserver>> observers{std::make_shared<AnalyticsCrashObserver>(),
                                                          std::make_shared<LogCrashObserver>(), crashSignalObserver()()};
    CrashReporting::configure(std::move(reporter), std::move(observers));
}

LogAttributes appGlobalLogAttributes() {
    LogAttributes attributes;
    attributes["backend_environment"] = std::string(BackendEnvironment::production.displayName());
    attributes["app_session_id"] = appSessionID()();
    attributes["apple_platform"] = std::string(BuildInfo::displayName(BuildInfo::platform));
    attributes["apple_device_model"] = BuildInfo::deviceModel();
    attributes["ios.app"] = std::string(applicationName(BuildInfo::application()));
    std::string locale = minimalLanguageIdentifier(Locale::current());
    // Turns a tag such as "pt-BR" into "pt_BR".
    for (auto& character : locale) {
        if (character == '-') character = '_';
    }
    attributes["ios.locale"] = locale;
    attributes["ios.environment"] = "production";
    const auto& process = BuildInfo::process();
    LogAttributes processAttributes;
    processAttributes["ios.process.type"] = process.isMainApp() ? "main_app" : "extension";
    processAttributes["ios.process.app_name"] = std::string(applicationName(process.application()));
    // Only an extension process has this value; for the main application the key is left out.
    if (const auto extension = process.extensionKind()) {
        processAttributes["ios.process.extension_name"] = std::string(extensionName(*extension));
    }
    for (auto& [key, value] : processAttributes) attributes.emplace(key, std::move(value));  // existing values win
    // This value and some others here can be absent. They are assigned as they are, and the erase
    // at the end removes them.
    attributes["build"] = BuildInfo::buildNumber();
    attributes["commit_hash"] = BuildInfo::commitHash();
    // The date has to be wrapped by hand, so it is added only when there is one.
    if (const auto& date = BuildInfo::buildDate()) attributes["ios.build_date"] = AnyAttributeValue{*date};
    attributes["ios.display_version"] = BuildInfo::displayVersion();
    // Has to come after the last assignment, or an absent value added later would reach the sinks.
    std::erase_if(attributes, [](const auto& entry) { return entry.second.isAbsent(); });
    return attributes;
}

void setUpLoggerViewNameModifier() {
    // Registers a factory only; a modifier is made later, for each view name that is passed to the
    // function.
    loggerViewNameModifier().registerFactory([]() -> std::optional<LoggerViewNameModifierFunction> {
        return LoggerViewNameModifierFunction(
            [](const std::string& viewName, const SourceLocation& sourceLocation, bool logToConsole) {
                return AnyViewModifier(LogViewNameModifier{viewName, sourceLocation, logToConsole});
            });
    });
}

void setUpAppLoggers() {
    const auto attributes = appGlobalLogAttributes();
    Log::configure({loggerType<DatadogLogger>(), OSLogger::type(), loggerType<SentryLogger>()},
                   {traceEmitterType<SentryTraceEmitter>()}, attributes);
    routeProtobufLogsToLog();
    const auto manager = statsigFeatureFlagManager()();
    // Both tracking switches work by opting out: tracking is turned on unless the flag that
    // disables it is enabled.
    if (!manager->isEnabled(disableDatadogFeatureFlagTrackingFlag(), NVK_LOG_SITE("setUpAppLoggers()"))) {
        DatadogLogger::enableFeatureFlagTracking();
    }
    if (!manager->isEnabled(disableDatadogExperimentTrackingFlag(), NVK_LOG_SITE("setUpAppLoggers()"))) {
        DatadogLogger::enableExperimentTracking();
    }
    setUpLoggerViewNameModifier();
    flushTelemetryAtTermination();
}

void flushTelemetryAtTermination(std::chrono::milliseconds timeout) {
    // The mutex and the stored observation make registration happen once, even with concurrent
    // calls. The first caller's timeout stays in force; a later call with another value changes
    // nothing.
    static std::mutex mutex;
    static std::optional<NotificationObservation> observation;
    std::lock_guard lock(mutex);
    if (observation) return;
    observation = NotificationCenter::defaultCenter().addObserver(
        std::string(NSApplication::willTerminateNotification), nullptr, [timeout](const Notification&) {
            // Built when the notice arrives and not at registration, so that metrics configured in
            // the meantime are included.
            TerminationFlushSteps steps;
            // Metrics first: their back-ends may hand values on to the
            // analytics services flushed after them.
            if (isStatscConfigured().load()) steps.metrics = flushStatscUntil;
            // Only starts the sending. It goes on while the transports flush, and the events step
            // then waits for it with whatever time is left.
            steps.startEvents = [] { Statsig::flush(); };
            steps.transports = [](std::chrono::milliseconds left) { TelemetryTransport::flushAll(left); };
            steps.events = [](std::chrono::milliseconds left) { Statsig::flush(left); };
            flushWithinOneDeadline(timeout, steps);
        });
}

void flushWithinOneDeadline(std::chrono::milliseconds timeout, const TerminationFlushSteps& steps) {
    // Fixed once at the start. With 2000 ms, a metrics step of 1500 ms leaves the transports about
    // 500 ms; if they use 600, nothing is left and the events step is skipped.
    const auto deadline = steps.now() + timeout;
    // Never negative: a passed deadline gives zero, and so does a remainder under one millisecond,
    // since the cast truncates.
    const auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steps.now()),
                        std::chrono::milliseconds::zero());
    };
    // Metrics get the deadline itself, while the later steps get the time remaining when they
    // start. A step without a function is passed over.
    if (steps.metrics) steps.metrics(deadline);
    if (steps.startEvents) steps.startEvents();
    if (steps.transports) steps.transports(left());
    if (const auto rest = left(); steps.events && rest.count() > 0) steps.events(rest);
}

std::vector<std::shared_ptr<AnalyticsService>> appAnalyticsServices() {
    const auto& config = analyticsSampleRateConfig();
    // Without a configured rate the default of 1.0 lets the service in.
    const double statsigRate = config.value<double>("statsig_sample_rate", 1.0, NVK_LOG_SITE("setUpAppServices()"));
    const double segmentRate = config.value<double>("segment_sample_rate", 1.0, NVK_LOG_SITE("setUpAppServices()"));
    // One draw serves both rates, so the service with the lower rate runs only where the other one
    // passes its rate too. A draw of 0.3 with rates 0.5 and 0.2 passes Statsig and drops Segment.
    const double draw = drawSample();
    std::vector<std::shared_ptr<AnalyticsService>> services;
    // Strict comparisons: a rate of 1 always passes, 0 and not-a-number never.
    if (draw < statsigRate && !disableStatsigAnalyticsFlag().isEnabled(NVK_LOG_SITE("setUpAppServices()"))) {
        services.push_back(std::make_shared<StatsigAnalyticsService>());
    }
    if (draw < segmentRate) services.push_back(std::make_shared<SegmentService>());
    // An empty result means that the service declined, and nothing is added; the same holds for
    // the next line.
    if (auto sentry = SentryAnalyticsService::make()) services.push_back(std::move(sentry));
    if (auto statsc = StatscAnalyticsService::make()) services.push_back(std::move(statsc));
    return services;
}

const StatsigFeatureFlag& forwardingStatscMetricsToAnalyticsFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-forwarding-statsc-metrics-to-analytics-enabled");
    return *flag;
}

StatscTags appMetricGlobalTags() {
    StatscTags tags;
    tags["apple_platform"] = std::string(BuildInfo::displayName(BuildInfo::platform));
    tags["os.version"] = BuildInfo::osVersion();
    tags["ios.app"] = std::string(applicationName(BuildInfo::application()));
    // Tags are set only when the value exists, so this function needs no erase at the end, unlike
    // the log attributes.
    if (const auto& version = BuildInfo::appVersion()) tags["ios.version"] = *version;
    if (const auto& version = BuildInfo::displayVersion()) tags["ios.display_version"] = *version;
    if (const auto& build = BuildInfo::buildNumber()) tags["ios.build"] = *build;
    tags["ios.environment"] = "production";
    return tags;
}

std::vector<std::shared_ptr<StatscServiceProtocol>> setUpAppService() {
    std::vector<std::shared_ptr<StatscServiceProtocol>> services{
        StatscService::make({.platform = BuildInfo::platform, .sleep = {}, .flush = {}})};
    // The forwarding service is added behind the regular one, which is in the list whatever the
    // flag says.
    if (forwardingStatscMetricsToAnalyticsFlag().isEnabled(NVK_LOG_SITE("setUpAppService()"))) {
        services.push_back(std::make_shared<AnalyticsStatscService>());
    }
    return services;
}

void setUpStatsc() {
    Statsc::configure(setUpAppService(), appMetricGlobalTags());
    // Set only after configure() has returned: a termination flush that sees true can rely on the
    // facade having its back-ends.
    isStatscConfigured() = true;
}

void setUpAppServices() {
    // With the flag on, the function ends before the sample rates are read and the draw is made,
    // and it leaves the facade unconfigured.
    if (analyticsDisabledFlag().isEnabled(NVK_LOG_SITE("setUpAppServices()"))) return;
    Analytics::configure(appAnalyticsServices());
}

}  // namespace nvk
