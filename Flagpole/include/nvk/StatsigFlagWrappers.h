#pragma once
// The experiments, layers and dynamic configs the Statsig flag services
// hand out: thin wrappers around what the client evaluated, and the record
// of layer parameter reads.
//
// Wrappers are immutable values, readable from any thread; reads call the
// client's value synchronously on the calling thread.

#include "nvk/FeatureFlagModels.h"
#include "nvk/LogContext.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/StatsigValues.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace nvk {

// Records each layer parameter read through the parameter-evaluation log:
// once per (layer, key, source location, user identity) while the value
// stays the same, again whenever it changes.
class StatsigExperimentLayerValueAccessLogger {
public:
    struct Key {
        StatsigExperimentLayer::Name layerName;
        std::string key;
        SourceLocation sourceLocation;
        std::optional<LogUserIdentity> userIdentity;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    explicit StatsigExperimentLayerValueAccessLogger(std::shared_ptr<const LogContextProviding> logContextProvider = nullptr)
        : logContextProvider_(std::move(logContextProvider)) {}

    // value: none for a value that cannot be compared (logged every time).
    void logValueAccess(const StatsigExperimentLayer::Name& layerName, std::string_view key,
                        const std::optional<JSONValue>& value, const SourceLocation& sourceLocation) const;

private:
    std::shared_ptr<const LogContextProviding> logContextProvider_;
    OSAllocatedUnfairLock<std::unordered_map<Key, std::optional<JSONValue>, KeyHash>> lastLoggedValues_;
};

class StatsigExperimentWrapper final : public Experiment {
public:
    explicit StatsigExperimentWrapper(DynamicConfig experiment) : experiment_(std::move(experiment)) {}
    const DynamicConfig& experiment() const noexcept { return experiment_; }
    std::optional<JSONValue> parameter(std::string_view key) const override;

private:
    DynamicConfig experiment_;
};

class StatsigExperimentLayerWrapper final : public ExperimentLayer {
public:
    StatsigExperimentLayerWrapper(Layer layer, std::shared_ptr<const StatsigExperimentLayerValueAccessLogger> accessLogger)
        : layer_(std::move(layer)), accessLogger_(std::move(accessLogger)) {}
    const Layer& layer() const noexcept { return layer_; }
    const std::shared_ptr<const StatsigExperimentLayerValueAccessLogger>& accessLogger() const noexcept {
        return accessLogger_;
    }
    std::optional<JSONValue> parameter(std::string_view key) const override;
    // Through the container's "statsigService", on its serial queue.
    void logParameterExposure(std::string_view key) const override;
    void recordValueAccess(std::string_view key, std::optional<JSONValue> value,
                           const SourceLocation& sourceLocation) const override;

private:
    Layer layer_;
    std::shared_ptr<const StatsigExperimentLayerValueAccessLogger> accessLogger_;
};

class StatsigRemoteConfigWrapper final : public RemoteConfig {
public:
    explicit StatsigRemoteConfigWrapper(DynamicConfig dynamicConfig) : dynamicConfig_(std::move(dynamicConfig)) {}
    const DynamicConfig& dynamicConfig() const noexcept { return dynamicConfig_; }
    JSONValue::Object values() const override;
    std::optional<JSONValue> parameter(std::string_view key) const override;

private:
    DynamicConfig dynamicConfig_;
};

}  // namespace nvk
