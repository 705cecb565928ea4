#pragma once
// The start-up routines that turn the telemetry back-ends on for one
// process, run once on the main thread in this order: crash reporting, then
// (after the experimentation service got its URL session) the loggers with
// the global log attributes, then the analytics services.

#include "nvk/LogAttributes.h"
#include "nvk/StatscTagValue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace nvk {

class AnalyticsService;
class StatscServiceProtocol;
struct StatsigFeatureFlag;

// The sentry crash reporter with the analytics, log and crash-signal
// observers.
void setUpCrashReporting();
// The global log attributes, the Datadog, unified-log and Sentry sinks and
// the Sentry trace emitter, the Datadog tracking switches, the view-name
// modifier, and the flush of every telemetry back-end when the application
// is about to terminate (flushTelemetryAtTermination).
void setUpAppLoggers();
// Unless "ios_analytics_disabled" is on: the sampled service list
// (experimentation, product analytics, crash breadcrumbs, metrics
// counting), handed to the analytics facade.
void setUpAppServices();
void setUpLoggerViewNameModifier();
// The metric global tags and the services of setUpAppService(), handed to
// the metrics facade; from then on the termination flush also flushes the
// facade. The installer does not run it.
void setUpStatsc();
// A StatscService for this platform on the process's clock, and when the
// gate "quorrel-ios-forwarding-statsc-metrics-to-analytics-enabled" is on
// an AnalyticsStatscService after it.
std::vector<std::shared_ptr<StatscServiceProtocol>> setUpAppService();
const StatsigFeatureFlag& forwardingStatscMetricsToAnalyticsFlag();
// "apple_platform", "os.version", "ios.app", "ios.version",
// "ios.display_version", "ios.build" and "ios.environment", absent values
// removed.
StatscTags appMetricGlobalTags();

// From the application's will-terminate notice on: the metrics facade (once
// setUpStatsc() configured it), the experimentation service's events and
// every telemetry transport are given up to kTerminationFlushTimeout in
// all to deliver what they hold, since the process ends
// right after and never destroys them; what is left stays in the spools.
// A short run (an install) would otherwise lose its events and logs. The
// first call of a process registers; later ones change nothing.
inline constexpr std::chrono::milliseconds kTerminationFlushTimeout{2000};
void flushTelemetryAtTermination(std::chrono::milliseconds timeout = kTerminationFlushTimeout);

// The back-ends of that flush in their order, each given what is left of
// the one deadline, so a stalled one shortens the time of those after it
// and never extends the whole: the metrics facade (waited for until the
// deadline; absent while it is not configured), the start of the
// experimentation service's send, every telemetry transport (called also
// with nothing left, to spool what they hold), then the wait for the
// experimentation service's delivery (only while time is left). Tests
// stand in for the back-ends and the clock.
struct TerminationFlushSteps {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = Clock::now;
    std::function<void(Clock::time_point deadline)> metrics;
    std::function<void()> startEvents;
    std::function<void(std::chrono::milliseconds left)> transports;
    std::function<void(std::chrono::milliseconds left)> events;
};
void flushWithinOneDeadline(std::chrono::milliseconds timeout, const TerminationFlushSteps& steps);

// The list setUpAppServices() hands to the facade: Statsig and Segment as
// the sample rates and one draw let them in, then the Sentry and Statsc
// services unless their own gates decline them.
std::vector<std::shared_ptr<AnalyticsService>> appAnalyticsServices();

// The attributes setUpAppLoggers() hands to the sinks (absent values
// removed).
LogAttributes appGlobalLogAttributes();

// The draw in [0, 1) behind the sample rates: 53 random bits scaled by
// 2^-53. Tests replace it (an empty function restores the system source).
void setAnalyticsSampleDraw(std::function<double()> draw);

}  // namespace nvk
