/*
 * Adapts Statsig's config, experiment and layer objects to the JSONValue interface and logs reads
 * of layer values. Parameter lookups all pass through one helper that keeps a missing parameter
 * apart from a present one. A layer read is handed to the access logger, which remembers the last
 * value per layer, key, source location and user and logs only when there is something new.
 */
#include "nvk/StatsigFlagWrappers.h"

#include "nvk/StatsigService.h"

#include "nvk/JSON.h"

namespace nvk {

namespace {

std::optional<JSONValue> jsonParameter(const nlohmann::json* parameter) {
    // A null pointer means the parameter does not exist. A parameter that exists but holds JSON
    // null is still converted.
    if (!parameter) return std::nullopt;
    return JSONValue::fromJSON(*parameter);
}

void hashIdentity(std::size_t& seed, const std::optional<LogUserIdentity>& identity) {
    // Mixing in has_value first separates no identity from one with empty fields. Inside an
    // identity, a missing field and an empty string hash alike, which is only a collision for key
    // equality to settle.
    hashCombine(seed, identity.has_value());
    if (!identity) return;
    hashCombine(seed, identity->id.value_or(""));
    hashCombine(seed, identity->email.value_or(""));
    hashCombine(seed, identity->accountID.value_or(""));
}

}  // namespace

std::size_t StatsigExperimentLayerValueAccessLogger::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t seed = std::hash<std::string>{}(key.layerName.stringValue);
    hashCombine(seed, key.key);
    hashCombine(seed, std::hash<SourceLocation>{}(key.sourceLocation));
    hashIdentity(seed, key.userIdentity);
    return seed;
}

void StatsigExperimentLayerValueAccessLogger::logValueAccess(const StatsigExperimentLayer::Name& layerName,
                                                             std::string_view key,
                                                             const std::optional<JSONValue>& value,
                                                             const SourceLocation& sourceLocation) const {
    std::shared_ptr<const LogContext> context = logContextProvider_ ? logContextProvider_->logContext() : nullptr;
    std::optional<LogUserIdentity> identity = context ? context->userIdentityOverride : std::nullopt;
    Key recordKey{layerName, std::string(key), sourceLocation, identity};
    // Comparing and storing happen under one lock, so two threads reading the same value do not
    // both log it.
    const bool unchanged = lastLoggedValues_.withLock([&](auto& map) {
        auto it = map.find(recordKey);
        // Both values must be present to count as unchanged. Reads of 1, 1, 2 log twice, but a
        // missing value is logged on every read.
        if (it != map.end() && it->second && value && *it->second == *value) return true;
        map.insert_or_assign(recordKey, value);
        return false;
    });
    if (unchanged) return;
    // Logging runs after the lock is released, so a slow logger does not hold up other reads. A
    // missing value is sent as an empty attribute.
    Log::logParameterEvaluation(layerName.stringValue, std::string(key),
                                value ? flagLogAttributeValue(*value) : LogAttributeValue(), identity,
                                context ? context->additionalUserAttributes : std::nullopt, sourceLocation);
}

std::optional<JSONValue> StatsigExperimentWrapper::parameter(std::string_view key) const {
    return jsonParameter(experiment_.parameter(key));
}

std::optional<JSONValue> StatsigExperimentLayerWrapper::parameter(std::string_view key) const {
    return jsonParameter(layer_.parameter(key));
}

void StatsigExperimentLayerWrapper::logParameterExposure(std::string_view key) const {
    statsigService()()->logLayerParameterExposure(layer_, std::string(key));
}

void StatsigExperimentLayerWrapper::recordValueAccess(std::string_view key, std::optional<JSONValue> value,
                                                      const SourceLocation& sourceLocation) const {
    // The access logger is optional; without one, reads go unrecorded.
    if (accessLogger_) accessLogger_->logValueAccess(StatsigExperimentLayer::Name(layer_.name()), key, value, sourceLocation);
}

JSONValue::Object StatsigRemoteConfigWrapper::values() const {
    auto value = JSONValue::fromJSON(dynamicConfig_.value());
    // The pointer refers into the local value, so the object is copied out before that goes away.
    // Anything other than an object yields an empty result.
    if (const auto* object = value.object()) return *object;
    return {};
}

std::optional<JSONValue> StatsigRemoteConfigWrapper::parameter(std::string_view key) const {
    return jsonParameter(dynamicConfig_.parameter(key));
}

}  // namespace nvk
