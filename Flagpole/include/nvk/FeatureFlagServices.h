#pragma once
// The service interfaces the flag managers are written against. Both
// Statsig flag services (global and per account) implement all three.

#include "nvk/Async.h"
#include "nvk/FeatureFlagModels.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

template <class FlagType>
class FeatureFlagService {
public:
    virtual ~FeatureFlagService() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    // The source an access record names.
    virtual std::string providerName() const = 0;
    virtual Async<void> loadFlags() = 0;
    virtual Async<void> forceReloadAllFlags() = 0;
    virtual Async<void> forceReload(std::vector<FlagType> flags) = 0;
    virtual bool isEnabled(const FlagType& flag) = 0;
    virtual void clearUser() = 0;
    virtual void updateUser(const std::optional<FeatureFlagUser>& user) = 0;
};

template <class BaseExperimentType, class LayerType>
class ExperimentService {
public:
    virtual ~ExperimentService() = default;
    // Never null.
    virtual std::shared_ptr<const Experiment> experiment(const BaseExperimentType& experiment) = 0;
    virtual std::shared_ptr<const ExperimentLayer> layer(const LayerType& layer) = 0;
};

template <class ConfigType>
class RemoteConfigService {
public:
    virtual ~RemoteConfigService() = default;
    // Never null.
    virtual std::shared_ptr<const RemoteConfig> config(const ConfigType& config) = 0;
};

}  // namespace nvk
