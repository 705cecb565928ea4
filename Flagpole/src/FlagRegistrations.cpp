/*
 * Wires the Statsig service and the managers built on it into the container, and implements the
 * descriptors' shortcuts on top of them. Each factory is marked singleton, and the three managers
 * get their service from the same factory, which lets them share its frozen answers. A descriptor
 * call resolves its manager first and then asks that manager or its service.
 */
#include "nvk/FlagRegistrations.h"

#include "nvk/FeatureFlagManagerPublisher.h"

namespace nvk {

// Explicit instantiation: the template's members are compiled here for StatsigFeatureFlag.
template class FeatureFlagManager<StatsigFeatureFlag>;

Factory<std::shared_ptr<StatsigFeatureFlagService>> statsigFeatureFlagService(const Container& container) {
    return Factory<std::shared_ptr<StatsigFeatureFlagService>>(
               container, "statsigFeatureFlagService",
               [] { return std::make_shared<StatsigFeatureFlagService>(statsigService()()); })
        .singleton();
}

Factory<std::shared_ptr<FeatureFlagManager<StatsigFeatureFlag>>> statsigFeatureFlagManager(const Container& container) {
    return Factory<std::shared_ptr<FeatureFlagManager<StatsigFeatureFlag>>>(
               container, "statsigFeatureFlagManager",
               [container] {
                   // The container is captured by value because the lambda may run after the
                   // reference parameter is gone. The service is resolved only when the manager is
                   // first built.
                   return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(
                       statsigFeatureFlagService(container)());
               })
        .singleton();
}

Factory<std::shared_ptr<RemoteConfigManager<StatsigRemoteConfig>>> remoteConfigManager(const Container& container) {
    return Factory<std::shared_ptr<RemoteConfigManager<StatsigRemoteConfig>>>(
               container, "remoteConfigManager",
               [container] {
                   return std::make_shared<RemoteConfigManager<StatsigRemoteConfig>>(
                       statsigFeatureFlagService(container)());
               })
        .singleton();
}

Factory<std::shared_ptr<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>>> experimentManager(
    const Container& container) {
    return Factory<std::shared_ptr<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>>>(
               container, "experimentManager",
               [container] {
                   return std::make_shared<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>>(
                       statsigFeatureFlagService(container)());
               })
        .singleton();
}

bool StatsigFeatureFlag::isEnabled(LogCallSite site) const {
    // Goes through the manager and not straight to the service, so the manager sees the read and
    // the caller's site.
    return statsigFeatureFlagManager()()->isEnabled(*this, site);
}

std::shared_ptr<const RemoteConfig> StatsigRemoteConfig::current() const {
    // Unlike isEnabled, this reads from the manager's service directly. Whether a repeated call
    // returns the same object depends on isDynamic.
    return remoteConfigManager()()->service()->config(*this);
}

std::shared_ptr<const Experiment> StatsigExperiment::current() const {
    return experimentManager()()->service()->experiment(*this);
}

std::shared_ptr<const ExperimentLayer> StatsigExperimentLayer::current() const {
    return experimentManager()()->service()->layer(*this);
}

}  // namespace nvk
