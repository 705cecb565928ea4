#pragma once
// The flag layer in the shared dependency container. All four are
// singletons; whichever is resolved first creates the one global flag
// service, which starts the experimentation client.

#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/StatsigFeatureFlagService.h"

#include <memory>

namespace nvk {

// "statsigFeatureFlagService"
Factory<std::shared_ptr<StatsigFeatureFlagService>> statsigFeatureFlagService(
    const Container& container = Container::shared());
// "statsigFeatureFlagManager": over the global flag service, no log-context provider.
Factory<std::shared_ptr<FeatureFlagManager<StatsigFeatureFlag>>> statsigFeatureFlagManager(
    const Container& container = Container::shared());
// "remoteConfigManager"
Factory<std::shared_ptr<RemoteConfigManager<StatsigRemoteConfig>>> remoteConfigManager(
    const Container& container = Container::shared());
// "experimentManager"
Factory<std::shared_ptr<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>>> experimentManager(
    const Container& container = Container::shared());

}  // namespace nvk
