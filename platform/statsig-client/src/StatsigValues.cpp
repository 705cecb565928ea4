/*
 * Holds the evaluated values handed to callers and reads typed parameters out of their JSON.
 * DynamicConfig and Layer both share ownership of an immutable JSON value and go through the same
 * lookup and type check. They differ in one respect: a Layer reports an exposure when a parameter
 * is found, a DynamicConfig does not. A missing value, a missing key or a wrong type gives the
 * caller's default, never an error.
 */
#include "nvk/StatsigValues.h"

#include "nvk/JSON.h"
#include "nvk/JSONInteger.h"

namespace nvk {

namespace {

// Allocated once and never freed, so references handed out by value() stay valid even while static
// objects are being destroyed at exit.
const nlohmann::json& emptyObject() {
    static const auto* empty = new nlohmann::json(nlohmann::json::object());
    return *empty;
}

// The result points into the shared JSON, so it is valid only while some owner keeps that value
// alive. Null covers a missing value, a value that is no object and an absent key.
const nlohmann::json* findParameter(const std::shared_ptr<const nlohmann::json>& value, std::string_view key) {
    if (!value || !value->is_object()) return nullptr;
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

// Types must match, with no conversion from strings or booleans. A double also accepts a JSON
// integer, so 3 reads as 3.0, but an int64 refuses 3.0 because it is stored as a float.
template <class T>
T typedValue(const nlohmann::json* parameter, T defaultValue) {
    if (!parameter) return defaultValue;
    if constexpr (std::is_same_v<T, bool>) {
        if (parameter->is_boolean()) return parameter->get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // Integers as written; one beyond the type is no value.
        JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
        if (parameter->is_number_integer()) return jsonInteger<std::int64_t>(*parameter, failure).value_or(defaultValue);
    } else if constexpr (std::is_same_v<T, double>) {
        if (parameter->is_number()) return parameter->get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (parameter->is_string()) return parameter->get<std::string>();
    }
    return defaultValue;
}

}  // namespace

std::string_view toString(StatsigEvaluationSource source) {
    switch (source) {
        case StatsigEvaluationSource::uninitialized: return "Uninitialized";
        case StatsigEvaluationSource::loading: return "Loading";
        case StatsigEvaluationSource::cache: return "Cache";
        case StatsigEvaluationSource::network: return "Network";
        case StatsigEvaluationSource::noValues: return "NoValues";
    }
    // Reached only by a number cast to the enum that matches no enumerator; a new enumerator needs
    // its own case above.
    return "Unknown";
}

DynamicConfig::DynamicConfig(std::string name, std::string ruleID, std::optional<std::string> groupName,
                             std::shared_ptr<const nlohmann::json> value, StatsigEvaluationDetails details,
                             bool isExperimentActive, bool isUserInExperiment)
    : name_(std::move(name)),
      ruleID_(std::move(ruleID)),
      groupName_(std::move(groupName)),
      value_(std::move(value)),
      details_(details),
      isExperimentActive_(isExperimentActive),
      isUserInExperiment_(isUserInExperiment) {}

const nlohmann::json& DynamicConfig::value() const { return value_ ? *value_ : emptyObject(); }

const nlohmann::json* DynamicConfig::parameter(std::string_view key) const { return findParameter(value_, key); }

template <class T>
T DynamicConfig::getValue(std::string_view key, T defaultValue) const {
    return typedValue<T>(parameter(key), std::move(defaultValue));
}

Layer::Layer(std::string name, std::string ruleID, std::optional<std::string> allocatedExperimentName,
             std::shared_ptr<const nlohmann::json> value, std::vector<std::string> explicitParameters,
             StatsigEvaluationDetails details, std::weak_ptr<StatsigExposureSink> exposureSink)
    : name_(std::move(name)),
      ruleID_(std::move(ruleID)),
      allocatedExperimentName_(std::move(allocatedExperimentName)),
      value_(std::move(value)),
      explicitParameters_(std::move(explicitParameters)),
      details_(details),
      exposureSink_(std::move(exposureSink)) {}

const nlohmann::json& Layer::value() const { return value_ ? *value_ : emptyObject(); }

// The exposure is logged on every successful lookup, before any type check. getValue comes through
// here too, so a parameter of the wrong type is logged although the caller receives the default.
// value() logs nothing.
const nlohmann::json* Layer::parameter(std::string_view key) const {
    const auto* found = findParameter(value_, key);
    if (found) {
        // The layer does not keep the sink alive: once the sink is gone, lookups still work and
        // simply log nothing.
        if (auto sink = exposureSink_.lock()) sink->logLayerParameterExposure(*this, key);
    }
    return found;
}

template <class T>
T Layer::getValue(std::string_view key, T defaultValue) const {
    return typedValue<T>(parameter(key), std::move(defaultValue));
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A further type needs a branch in typedValue as well, or it would always
// return the default.
template bool DynamicConfig::getValue<bool>(std::string_view, bool) const;
template std::int64_t DynamicConfig::getValue<std::int64_t>(std::string_view, std::int64_t) const;
template double DynamicConfig::getValue<double>(std::string_view, double) const;
template std::string DynamicConfig::getValue<std::string>(std::string_view, std::string) const;
template bool Layer::getValue<bool>(std::string_view, bool) const;
template std::int64_t Layer::getValue<std::int64_t>(std::string_view, std::int64_t) const;
template double Layer::getValue<double>(std::string_view, double) const;
template std::string Layer::getValue<std::string>(std::string_view, std::string) const;

}  // namespace nvk
