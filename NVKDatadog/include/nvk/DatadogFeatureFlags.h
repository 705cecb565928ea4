#pragma once
// The gates of the Datadog sink and of its start-up, each declared once for
// the process (created on first use, never destroyed) and read with the
// caller's location: `datadogDisabledFlag().isEnabled(NVK_LOG_SITE(...))`.
// None is dynamic: the global flag service answers the first value it
// evaluated for the rest of the process.

#include "nvk/FeatureFlagModels.h"

namespace nvk {

// "quorrel-ios-datadog-disabled": on, the sink is not used at all.
const StatsigFeatureFlag& datadogDisabledFlag();
// "ios_heavy_traffic_log_sampling": on, one process in five sends logs.
const StatsigFeatureFlag& heavyTrafficLogSamplingFlag();
// "quorrel-ios-use-datadog-custom-endpoint": on, records go to the API host.
const StatsigFeatureFlag& useDatadogCustomEndpointFlag();
// "quorrel-ios-disable-datadog-feature-flag-tracking"
const StatsigFeatureFlag& disableDatadogFeatureFlagTrackingFlag();
// "quorrel-ios-disable-datadog-experiment-tracking"
const StatsigFeatureFlag& disableDatadogExperimentTrackingFlag();

}  // namespace nvk
