#pragma once
// The account-scoped twin of the global flag service: answers gates,
// configs, experiments and layers for one account through the per-account
// client the client manager hands out, with the same freeze and drift
// rules. Its experimentation user carries the custom ID
// "is_for_account_scoped_client" = "true".
//
// Every member may be called from any thread; no lock is held while the
// client is called. updateUser and clearUser return at once and hand the
// user to the client in a task of their own.

#include "nvk/FeatureFlagServices.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/StatsigClientManager.h"
#include "nvk/StatsigFlagWrappers.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace nvk {

// The account-scoped experimentation user of a flag user.
std::optional<StatsigServiceUser> accountScopedStatsigServiceUser(const std::optional<FeatureFlagUser>& user);

class AccountStatsigFeatureFlagService final : public FeatureFlagService<StatsigFeatureFlag>,
                                               public ExperimentService<StatsigExperiment, StatsigExperimentLayer>,
                                               public RemoteConfigService<StatsigRemoteConfig> {
public:
    AccountStatsigFeatureFlagService(std::string accountID, const std::optional<FeatureFlagUser>& user,
                                     StatsigClientManager& clientManager,
                                     std::shared_ptr<const LogContextProviding> logContextProvider = nullptr,
                                     StatsigClientService::OnInitialized onInitialized = {});

    std::string id() const override { return id_; }
    std::string name() const override { return "StatsigFeatureFlags"; }
    std::string providerName() const override { return "StatsigFeatureFlags"; }
    Async<void> loadFlags() override;
    Async<void> forceReloadAllFlags() override;
    Async<void> forceReload(std::vector<StatsigFeatureFlag> flags) override;
    bool isEnabled(const StatsigFeatureFlag& flag) override;
    void clearUser() override;
    void updateUser(const std::optional<FeatureFlagUser>& user) override;

    std::shared_ptr<const Experiment> experiment(const StatsigExperiment& experiment) override;
    std::shared_ptr<const ExperimentLayer> layer(const StatsigExperimentLayer& layer) override;
    std::shared_ptr<const RemoteConfig> config(const StatsigRemoteConfig& config) override;

    const std::string& accountID() const noexcept { return accountID_; }
    const std::shared_ptr<StatsigClientService>& clientService() const noexcept { return clientService_; }

private:
    void setUser(std::optional<StatsigServiceUser> user);

    std::string id_;
    std::string accountID_;
    std::shared_ptr<StatsigClientService> clientService_;
    OSAllocatedUnfairLock<std::unordered_map<std::string, bool>> evaluatedFlags_;
    OSAllocatedUnfairLock<std::unordered_map<std::string, std::shared_ptr<const RemoteConfig>>> evaluatedRemoteConfigs_;
    OSAllocatedUnfairLock<std::unordered_map<StatsigExperiment::Name, std::shared_ptr<const Experiment>>>
        evaluatedExperiments_;
    OSAllocatedUnfairLock<std::unordered_map<StatsigExperimentLayer::Name, std::shared_ptr<const ExperimentLayer>>>
        evaluatedExperimentLayers_;
    std::shared_ptr<const StatsigExperimentLayerValueAccessLogger> experimentLayerValueAccessLogger_;
};

}  // namespace nvk
