#pragma once
// The process-wide flag service: answers gates, configs, experiments and
// layers that are not bound to an account through the experimentation
// service's global client. Creating it starts that client.
//
// A declaration that is not dynamic is evaluated once (with an exposure)
// and that value is kept for this instance's life; a frozen gate is
// re-evaluated silently on every read and a drift is logged once as a
// warning. Only a forced reload thaws gates; configs, experiments and
// layers stay frozen. Reads never wait for the client.
//
// Every member may be called from any thread; each map has its own lock,
// never held while the client is called or a log entry is made.

#include "nvk/FeatureFlagServices.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/ReadMostlyLock.h"
#include "nvk/StatsigFlagWrappers.h"
#include "nvk/StatsigService.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace nvk {

// `FeatureFlagUser.statsigServiceUser`.
std::optional<StatsigServiceUser> statsigServiceUser(const std::optional<FeatureFlagUser>& user);

class StatsigFeatureFlagService final : public FeatureFlagService<StatsigFeatureFlag>,
                                        public ExperimentService<StatsigExperiment, StatsigExperimentLayer>,
                                        public RemoteConfigService<StatsigRemoteConfig> {
public:
    static constexpr std::string_view kName = "StatsigFeatureFlags";

    // Calls statsigService->startIfNeeded().
    explicit StatsigFeatureFlagService(std::shared_ptr<StatsigService> statsigService);

    std::string id() const override { return std::string(kName); }
    std::string name() const override { return std::string(kName); }
    std::string providerName() const override { return std::string(kName); }
    Async<void> loadFlags() override;
    Async<void> forceReloadAllFlags() override;
    Async<void> forceReload(std::vector<StatsigFeatureFlag> flags) override;
    bool isEnabled(const StatsigFeatureFlag& flag) override;
    void clearUser() override;
    void updateUser(const std::optional<FeatureFlagUser>& user) override;

    std::shared_ptr<const Experiment> experiment(const StatsigExperiment& experiment) override;
    std::shared_ptr<const ExperimentLayer> layer(const StatsigExperimentLayer& layer) override;
    std::shared_ptr<const RemoteConfig> config(const StatsigRemoteConfig& config) override;

    const std::shared_ptr<StatsigService>& statsigService() const noexcept { return statsigService_; }

private:
    bool boolFor(const StatsigFeatureFlag& flag);

    std::shared_ptr<StatsigService> statsigService_;
    // Read by every gate read on any thread: a lock whose readers do not
    // contend with each other.
    ReadMostlyLock<std::unordered_map<std::string, bool>> evaluatedFlags_;
    OSAllocatedUnfairLock<std::unordered_map<std::string, std::shared_ptr<const RemoteConfig>>> evaluatedRemoteConfigs_;
    OSAllocatedUnfairLock<std::unordered_map<StatsigExperiment::Name, std::shared_ptr<const Experiment>>>
        evaluatedExperiments_;
    OSAllocatedUnfairLock<std::unordered_map<StatsigExperimentLayer::Name, std::shared_ptr<const ExperimentLayer>>>
        evaluatedExperimentLayers_;
    std::shared_ptr<const StatsigExperimentLayerValueAccessLogger> experimentLayerValueAccessLogger_ =
        std::make_shared<const StatsigExperimentLayerValueAccessLogger>();
};

}  // namespace nvk
