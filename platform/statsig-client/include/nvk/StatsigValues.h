#pragma once
// What the experimentation client hands out: evaluated configs (also
// experiments), layers, the client's metadata record and its errors.
//
// Parameter values stay in the client's JSON tree, shared and immutable;
// `parameter()` gives one of them (null when absent), `getValue()` one as a
// C++ type, with the caller's default when the key is missing or holds
// another kind of value (an integer is accepted as a double, never the
// reverse). No header of the JSON library is needed to use these types.

#include "nvk/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class StatsigExposureSink;

// Where the values came from.
enum class StatsigEvaluationSource { uninitialized, loading, cache, network, noValues };
std::string_view toString(StatsigEvaluationSource source);

struct StatsigEvaluationDetails {
    StatsigEvaluationSource source = StatsigEvaluationSource::uninitialized;
    // Milliseconds since 1970 of the values' evaluation on the server; 0 when unknown.
    std::int64_t time = 0;
    friend bool operator==(const StatsigEvaluationDetails&, const StatsigEvaluationDetails&) = default;
};

// A dynamic config or an experiment.
class DynamicConfig {
public:
    DynamicConfig() = default;
    DynamicConfig(std::string name, std::string ruleID, std::optional<std::string> groupName,
                  std::shared_ptr<const nlohmann::json> value, StatsigEvaluationDetails details,
                  bool isExperimentActive = false, bool isUserInExperiment = false);

    const std::string& name() const noexcept { return name_; }
    const std::string& ruleID() const noexcept { return ruleID_; }
    const std::optional<std::string>& groupName() const noexcept { return groupName_; }
    const StatsigEvaluationDetails& evaluationDetails() const noexcept { return details_; }
    bool isExperimentActive() const noexcept { return isExperimentActive_; }
    bool isUserInExperiment() const noexcept { return isUserInExperiment_; }

    // The parameter object (an empty object when the config is unknown).
    const nlohmann::json& value() const;
    const nlohmann::json* parameter(std::string_view key) const;
    // T: bool, std::int64_t, double, std::string; defaultValue when the
    // parameter is of another kind (an integer beyond std::int64_t too).
    template <class T>
    T getValue(std::string_view key, T defaultValue) const;

private:
    std::string name_;
    std::string ruleID_;
    std::optional<std::string> groupName_;
    std::shared_ptr<const nlohmann::json> value_;
    StatsigEvaluationDetails details_;
    bool isExperimentActive_ = false;
    bool isUserInExperiment_ = false;
};

// An experiment layer. A layer fetched with exposure logging logs a layer
// exposure for each parameter read through it (once per parameter and set
// of values); one fetched without logs nothing.
class Layer {
public:
    Layer() = default;
    Layer(std::string name, std::string ruleID, std::optional<std::string> allocatedExperimentName,
          std::shared_ptr<const nlohmann::json> value, std::vector<std::string> explicitParameters,
          StatsigEvaluationDetails details, std::weak_ptr<StatsigExposureSink> exposureSink = {});

    const std::string& name() const noexcept { return name_; }
    const std::string& ruleID() const noexcept { return ruleID_; }
    const std::optional<std::string>& allocatedExperimentName() const noexcept { return allocatedExperimentName_; }
    const std::vector<std::string>& explicitParameters() const noexcept { return explicitParameters_; }
    const StatsigEvaluationDetails& evaluationDetails() const noexcept { return details_; }

    const nlohmann::json& value() const;
    // Logs the parameter's exposure when the layer was fetched with exposure logging.
    const nlohmann::json* parameter(std::string_view key) const;
    template <class T>
    T getValue(std::string_view key, T defaultValue) const;

private:
    std::string name_;
    std::string ruleID_;
    std::optional<std::string> allocatedExperimentName_;
    std::shared_ptr<const nlohmann::json> value_;
    std::vector<std::string> explicitParameters_;
    StatsigEvaluationDetails details_;
    std::weak_ptr<StatsigExposureSink> exposureSink_;
};

// Receives the layer-parameter exposures of layers fetched with exposure
// logging (the client that made them).
class StatsigExposureSink {
public:
    virtual ~StatsigExposureSink() = default;
    virtual void logLayerParameterExposure(const Layer& layer, std::string_view parameterName) = 0;
};

// `StatsigMetadata`: what the client tells about itself with every request
// and hands to the analytics envelope. Every field is optional; the client
// sets each one it knows (nvk/StatsigClient.h says from where).
class StatsigMetadata {
public:
    std::optional<std::string> stableID{};
    std::optional<std::string> sdkType{};
    std::optional<std::string> sdkVersion{};
    std::optional<std::string> sessionID{};
    std::optional<std::string> appIdentifier{};
    std::optional<std::string> appVersion{};
    std::optional<std::string> deviceModel{};
    std::optional<std::string> deviceOS{};
    std::optional<std::string> locale{};
    std::optional<std::string> language{};
    std::optional<std::string> systemVersion{};
    std::optional<std::string> systemName{};
    friend bool operator==(const StatsigMetadata&, const StatsigMetadata&) = default;
};

// The client's errors: domain "StatsigClientError", codes by case.
struct StatsigClientError {
    enum class Code { noSDKKey = 1, requestFailed, badResponse, timedOut, noClient, superseded };
    static constexpr std::string_view errorDomain = "StatsigClientError";
    Code code;
    std::string message;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    std::string errorDescription() const { return message; }
};

extern template bool DynamicConfig::getValue<bool>(std::string_view, bool) const;
extern template std::int64_t DynamicConfig::getValue<std::int64_t>(std::string_view, std::int64_t) const;
extern template double DynamicConfig::getValue<double>(std::string_view, double) const;
extern template std::string DynamicConfig::getValue<std::string>(std::string_view, std::string) const;
extern template bool Layer::getValue<bool>(std::string_view, bool) const;
extern template std::int64_t Layer::getValue<std::int64_t>(std::string_view, std::int64_t) const;
extern template double Layer::getValue<double>(std::string_view, double) const;
extern template std::string Layer::getValue<std::string>(std::string_view, std::string) const;

}  // namespace nvk
