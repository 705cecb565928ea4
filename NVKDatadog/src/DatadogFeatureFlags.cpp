/*
 * Defines the gate accessors: each holds a function-local static reference, so its flag is built
 * once, on the first call, even when several threads call at the same time.
 */
#include "nvk/DatadogFeatureFlags.h"

namespace nvk {

namespace {

const StatsigFeatureFlag& declared(const char* key) {
    // Allocated and never freed, so the returned references stay valid while other statics are
    // being destroyed at exit.
    return *new StatsigFeatureFlag(key);
}

}  // namespace

const StatsigFeatureFlag& datadogDisabledFlag() {
    static const auto& flag = declared("quorrel-ios-datadog-disabled");
    return flag;
}

const StatsigFeatureFlag& heavyTrafficLogSamplingFlag() {
    static const auto& flag = declared("ios_heavy_traffic_log_sampling");
    return flag;
}

const StatsigFeatureFlag& useDatadogCustomEndpointFlag() {
    static const auto& flag = declared("quorrel-ios-use-datadog-custom-endpoint");
    return flag;
}

const StatsigFeatureFlag& disableDatadogFeatureFlagTrackingFlag() {
    static const auto& flag = declared("quorrel-ios-disable-datadog-feature-flag-tracking");
    return flag;
}

const StatsigFeatureFlag& disableDatadogExperimentTrackingFlag() {
    static const auto& flag = declared("quorrel-ios-disable-datadog-experiment-tracking");
    return flag;
}

}  // namespace nvk
