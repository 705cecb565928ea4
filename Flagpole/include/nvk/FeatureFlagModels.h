#pragma once
// Declarations of the feature gates, dynamic configs, experiments and
// layers the system reads (each a constant next to the code that reads
// it), the concepts the flag layer is written against, the values reads
// hand back, and the signed-in user as the flag layer sees it.
//
// Reading: `flag.isEnabled()`, `config.value("key", default)`,
// `experiment.current()->value(...)`, `layer.current()->value(...)`; each
// resolves its manager from the shared container (FlagRegistrations.h) and
// passes the caller's location along. Before the experimentation client
// has values, reads answer defaults: false, the caller's default.
//
// Names are at most 100 characters: a longer one is reported as an
// assertion failure on the "flagpole" log and kept whole. Declarations are
// immutable values, readable from any thread.
//
// Parameter reads never fail: a type the client cannot hold, and a
// parameter stored as another kind than the read asks for (a string read as
// an integer), are reported as assertion failures on every read and give
// the caller's default.

#include "nvk/Date.h"
#include "nvk/FlagValueTraits.h"
#include "nvk/JSONValue.h"
#include "nvk/Log.h"
#include "nvk/SourceLocation.h"
#include "nvk/UnqualifiedTypeName.h"

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace nvk {

// `Log.flagpole`: the log "flagpole".
const Log& flagpoleLog();

// `FeatureFlagKey`: a key whose text is what the service knows (a text is
// its own; other key types declare flagKeyString next to themselves).
inline const std::string& flagKeyString(const std::string& key) { return key; }
template <class K>
concept FeatureFlagKey = requires(const K& key) {
    { flagKeyString(key) } -> std::convertible_to<std::string>;
};

// `FeatureFlag`: a gate declaration with a key, a default and the dynamic switch.
template <class F>
concept FeatureFlag = requires(const F& flag) {
    typename F::Key;
    { flag.key } -> std::convertible_to<typename F::Key>;
    { flag.defaultValue } -> std::convertible_to<bool>;
    { flag.isDynamic } -> std::convertible_to<bool>;
} && FeatureFlagKey<typename F::Key>;

class RemoteConfig;
class Experiment;
class ExperimentLayer;

struct StatsigFeatureFlag {
    using Key = std::string;

    std::string key;
    // Not dynamic: evaluated once per flag service and then kept.
    bool isDynamic = false;
    // Always false; the flag services never use it in place of an answer.
    bool defaultValue = false;

    explicit StatsigFeatureFlag(std::string flagKey, bool dynamic = false);

    // Through the container's "statsigFeatureFlagManager".
    bool isEnabled(LogCallSite site = std::source_location::current()) const;

    friend bool operator==(const StatsigFeatureFlag&, const StatsigFeatureFlag&) = default;
};

struct StatsigRemoteConfig {
    std::string name;
    bool isDynamic = false;

    explicit StatsigRemoteConfig(std::string_view configName, bool dynamic = false);

    // The config through the container's "remoteConfigManager".
    std::shared_ptr<const RemoteConfig> current() const;
    // One parameter of it, or the default.
    template <class T>
    T value(std::string_view key, T defaultValue, LogCallSite site = std::source_location::current()) const;

    friend bool operator==(const StatsigRemoteConfig&, const StatsigRemoteConfig&) = default;
};

struct StatsigExperiment {
    struct Name {
        std::string stringValue;
        friend auto operator<=>(const Name&, const Name&) = default;
    };

    Name name;
    bool isDynamic = false;
    // False: fetched without exposure logging; the caller logs exposures.
    bool automaticallyLogsExposures = true;

    explicit StatsigExperiment(std::string_view experimentName, bool dynamic = false, bool logsExposures = true);

    // Through the container's "experimentManager".
    std::shared_ptr<const Experiment> current() const;

    friend bool operator==(const StatsigExperiment&, const StatsigExperiment&) = default;
};

struct StatsigExperimentLayer {
    struct Name {
        std::string stringValue;
        Name() = default;
        Name(std::string text) : stringValue(std::move(text)) {}  // NOLINT(google-explicit-constructor)
        Name(const char* text) : stringValue(text) {}              // NOLINT(google-explicit-constructor)
        friend auto operator<=>(const Name&, const Name&) = default;
    };

    Name name;
    bool isDynamic = false;
    bool automaticallyLogsExposures = true;

    explicit StatsigExperimentLayer(Name layerName, bool dynamic = false, bool logsExposures = true);

    std::shared_ptr<const ExperimentLayer> current() const;

    friend bool operator==(const StatsigExperimentLayer&, const StatsigExperimentLayer&) = default;
};

// `ExperimentName` / `ExperimentLayerName`: hashable names with a text.
template <class T>
concept ExperimentName = requires(const T& name) {
    { name.stringValue } -> std::convertible_to<std::string>;
};

// `FeatureFlagUser`: the signed-in user for the experimentation client.
struct FeatureFlagUser {
    // The user identifier, tagged so that it is not interchangeable with
    // other string identifiers.
    struct ID {
        std::string rawValue;
        friend auto operator<=>(const ID&, const ID&) = default;
    };

    class PlanType {
    public:
        enum class Case {
            guest, free, go, plus, pro, freeWorkspace, team, business, enterprise, healthcare, education, edu,
            k12, unknown
        };
        PlanType(Case planCase) : case_(planCase) {}  // NOLINT(google-explicit-constructor)
        static PlanType unknown(std::string text) { return PlanType(Case::unknown, std::move(text)); }
        Case planCase() const noexcept { return case_; }
        // The text of an unknown plan; empty otherwise.
        const std::string& unknownText() const noexcept { return text_; }
        friend bool operator==(const PlanType&, const PlanType&) = default;

    private:
        PlanType(Case planCase, std::string text) : case_(planCase), text_(std::move(text)) {}
        Case case_;
        std::string text_;
    };

    using Date = nvk::Date;

    ID id;
    std::optional<std::string> accountID{};
    std::optional<std::string> organizationID{};
    std::optional<std::map<std::string, std::string>> customIDs{};
    std::optional<std::string> email{};
    std::optional<std::string> emailDomainType{};
    std::optional<PlanType> planType{};
    std::optional<bool> hasAnyPaidPlanAccount{};
    std::optional<std::int64_t> totalAccounts{};
    std::optional<std::string> gracePeriodID{};
    std::optional<std::string> storefrontCountryCode{};
    std::optional<Date> userCreatedAt{};

    friend bool operator==(const FeatureFlagUser&, const FeatureFlagUser&) = default;
};

namespace detail {
// Assertion reports of the value reads (the .cpp holds the texts).
void reportUnsupportedRemoteConfigValue(const std::string& typeName, const LogCallSite& site);
void reportUnsupportedExperimentValue(const std::string& typeName);
void reportUnsupportedLayerValue(const std::string& typeName, std::string_view key);
// A stored value of another kind than the read asked for, reported at
// every read: the config and experiment reports name the stored value's
// type, the layer report the type asked for.
void reportMismatchedRemoteConfigValue(const JSONValue& stored, const LogCallSite& site);
void reportMismatchedExperimentValue(const JSONValue& stored);
void reportMismatchedLayerValue(const std::string& typeName);
}  // namespace detail

// The name a stored value's type is reported under: Bool, Int, Double,
// String, Array<Any>, Dictionary<String, Any>, NSNull.
std::string flagValueTypeName(const JSONValue& value);

// A dynamic config as a read hands it out.
class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;
    // The raw parameter map.
    virtual JSONValue::Object values() const = 0;
    // One raw parameter; none when missing.
    virtual std::optional<JSONValue> parameter(std::string_view key) const = 0;

    // The parameter as T; the default when missing or of another kind.
    // Support is judged on T itself, so an optional of a supported type
    // reads the stored value (none for a stored null) whatever the default.
    // An unsupported T and a stored value of another kind are reported (at
    // the caller's location) on every read and give the default.
    template <class T>
    T value(std::string_view key, T defaultValue, LogCallSite site = std::source_location::current()) const {
        if constexpr (!isSupportedFlagValueType<T>()) {
            detail::reportUnsupportedRemoteConfigValue(unqualifiedTypeName<T>(), site);
            return defaultValue;
        } else {
            auto stored = parameter(key);
            if (!stored) return defaultValue;
            if (auto converted = FlagValueTraits<T>::fromJSON(*stored)) return std::move(*converted);
            detail::reportMismatchedRemoteConfigValue(*stored, site);
            return defaultValue;
        }
    }
};

class Experiment {
public:
    virtual ~Experiment() = default;
    virtual std::optional<JSONValue> parameter(std::string_view key) const = 0;

    // As RemoteConfig::value, except that support is judged on the default
    // in hand (an absent optional is supported only for a string); the
    // reports carry the experiment wrapper's own location.
    template <class T>
    T value(std::string_view key, T defaultValue,
            [[maybe_unused]] LogCallSite site = std::source_location::current()) const {
        if (!isSupportedFlagValue(defaultValue)) {
            detail::reportUnsupportedExperimentValue(unqualifiedTypeName<T>());
            return defaultValue;
        }
        if constexpr (FlagValueTraits<T>::isKnown) {
            auto stored = parameter(key);
            if (!stored) return defaultValue;
            if (auto converted = FlagValueTraits<T>::fromJSON(*stored)) return std::move(*converted);
            detail::reportMismatchedExperimentValue(*stored);
        }
        return defaultValue;
    }
};

class ExperimentLayer {
public:
    virtual ~ExperimentLayer() = default;
    virtual std::optional<JSONValue> parameter(std::string_view key) const = 0;
    // Logs the parameter's exposure by hand (layers fetched without
    // automatic exposure logging).
    virtual void logParameterExposure(std::string_view key) const = 0;
    // Every read is recorded here with the value returned (none: a value
    // the traits cannot represent, recorded as changed on every read).
    virtual void recordValueAccess(std::string_view key, std::optional<JSONValue> value,
                                   const SourceLocation& sourceLocation) const = 0;

    template <class T>
    T value(std::string_view key, T defaultValue, const SourceLocation& sourceLocation) const {
        T result = std::move(defaultValue);
        if (!isSupportedFlagValue(result)) {
            detail::reportUnsupportedLayerValue(unqualifiedTypeName<T>(), key);
        } else if constexpr (FlagValueTraits<T>::isKnown) {
            if (auto stored = parameter(key)) {
                if (auto converted = FlagValueTraits<T>::fromJSON(*stored)) {
                    result = std::move(*converted);
                } else {
                    detail::reportMismatchedLayerValue(unqualifiedTypeName<T>());
                }
            }
        }
        if constexpr (FlagValueTraits<T>::isKnown) {
            recordValueAccess(key, FlagValueTraits<T>::toJSON(result), sourceLocation);
        } else if constexpr (std::is_arithmetic_v<T> && std::is_constructible_v<JSONValue, T>) {
            recordValueAccess(key, JSONValue(result), sourceLocation);  // an unsupported number: its default
        } else {
            recordValueAccess(key, std::nullopt, sourceLocation);
        }
        return result;
    }

    // The caller's location filled in.
    template <class T>
    T value(std::string_view key, T defaultValue, LogCallSite site = std::source_location::current()) const {
        return value<T>(key, std::move(defaultValue), site.sourceLocation());
    }

    // For an enumeration E with text raw values, found by argument-dependent
    // lookup: `std::string_view rawValue(E)` and
    // `std::optional<E> fromRawValue(std::type_identity<E>, std::string_view)`.
    template <class E>
        requires requires(E e, std::string_view text) {
            { rawValue(e) } -> std::convertible_to<std::string_view>;
            { fromRawValue(std::type_identity<E>{}, text) } -> std::same_as<std::optional<E>>;
        }
    E rawRepresentableValue(std::string_view key, E defaultValue,
                            LogCallSite site = std::source_location::current()) const {
        auto text = value<std::string>(key, std::string(rawValue(defaultValue)), site.sourceLocation());
        return fromRawValue(std::type_identity<E>{}, text).value_or(defaultValue);
    }
};

template <class T>
T StatsigRemoteConfig::value(std::string_view key, T defaultValue, LogCallSite site) const {
    return current()->value<T>(key, std::move(defaultValue), site);
}

}  // namespace nvk

template <>
struct std::hash<nvk::StatsigExperiment::Name> {
    std::size_t operator()(const nvk::StatsigExperiment::Name& name) const noexcept {
        return std::hash<std::string>{}(name.stringValue);
    }
};

template <>
struct std::hash<nvk::StatsigExperimentLayer::Name> {
    std::size_t operator()(const nvk::StatsigExperimentLayer::Name& name) const noexcept {
        return std::hash<std::string>{}(name.stringValue);
    }
};

template <>
struct std::hash<nvk::FeatureFlagUser::ID> {
    std::size_t operator()(const nvk::FeatureFlagUser::ID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
