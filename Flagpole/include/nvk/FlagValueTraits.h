#pragma once
// Which C++ types a parameter of a config, experiment or layer can be read
// as, and how a stored JSON value becomes one.
//
// Supported, as the client library can hold them: bool, std::int64_t,
// double, std::string, arrays (std::vector) and string-keyed maps
// (std::map<std::string, ...>) of supported types or of JSONValue, and
// std::optional of those. Everything else (other integer widths, float,
// dates, custom types) is unsupported. Config reads judge the requested
// type (isSupportedFlagValueType); experiment and layer reads judge the
// default in hand (isSupportedFlagValue): a present optional is judged by
// its value, an absent one is supported only for std::optional<std::string>.

#include "nvk/JSONValue.h"
#include "nvk/LogAttributes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace nvk {

template <class T>
struct FlagValueTraits {
    static constexpr bool isKnown = false;
};

template <>
struct FlagValueTraits<bool> {
    static constexpr bool isKnown = true;
    static std::optional<bool> fromJSON(const JSONValue& json) {
        if (const auto* v = json.boolean()) return *v;
        return std::nullopt;
    }
    static JSONValue toJSON(bool value) { return JSONValue(value); }
};

template <>
struct FlagValueTraits<std::int64_t> {
    static constexpr bool isKnown = true;
    static std::optional<std::int64_t> fromJSON(const JSONValue& json) {
        if (const auto* v = json.integer()) return *v;
        return std::nullopt;
    }
    static JSONValue toJSON(std::int64_t value) { return JSONValue(value); }
};

template <>
struct FlagValueTraits<double> {
    static constexpr bool isKnown = true;
    static std::optional<double> fromJSON(const JSONValue& json) {
        if (const auto* v = json.double_()) return *v;
        if (const auto* i = json.integer()) return static_cast<double>(*i);
        return std::nullopt;
    }
    static JSONValue toJSON(double value) { return JSONValue(value); }
};

template <>
struct FlagValueTraits<std::string> {
    static constexpr bool isKnown = true;
    static std::optional<std::string> fromJSON(const JSONValue& json) {
        if (const auto* v = json.string()) return *v;
        return std::nullopt;
    }
    static JSONValue toJSON(const std::string& value) { return JSONValue(value); }
};

template <>
struct FlagValueTraits<JSONValue> {
    static constexpr bool isKnown = true;
    static std::optional<JSONValue> fromJSON(const JSONValue& json) { return json; }
    static JSONValue toJSON(const JSONValue& value) { return value; }
};

template <class E, class A>
struct FlagValueTraits<std::vector<E, A>> {
    static constexpr bool isKnown = FlagValueTraits<E>::isKnown;
    static std::optional<std::vector<E, A>> fromJSON(const JSONValue& json) {
        const auto* array = json.array();
        if (!array) return std::nullopt;
        std::vector<E, A> result;
        result.reserve(array->size());
        for (const auto& element : *array) {
            auto converted = FlagValueTraits<E>::fromJSON(element);
            if (!converted) return std::nullopt;
            result.push_back(std::move(*converted));
        }
        return result;
    }
    static JSONValue toJSON(const std::vector<E, A>& value) {
        JSONValue::Array array;
        array.reserve(value.size());
        for (const auto& element : value) array.push_back(FlagValueTraits<E>::toJSON(element));
        return JSONValue(std::move(array));
    }
};

template <class V, class C, class A>
struct FlagValueTraits<std::map<std::string, V, C, A>> {
    static constexpr bool isKnown = FlagValueTraits<V>::isKnown;
    static std::optional<std::map<std::string, V, C, A>> fromJSON(const JSONValue& json) {
        const auto* object = json.object();
        if (!object) return std::nullopt;
        std::map<std::string, V, C, A> result;
        for (const auto& [key, element] : *object) {
            auto converted = FlagValueTraits<V>::fromJSON(element);
            if (!converted) return std::nullopt;
            result.emplace(key, std::move(*converted));
        }
        return result;
    }
    static JSONValue toJSON(const std::map<std::string, V, C, A>& value) {
        JSONValue::Object object;
        for (const auto& [key, element] : value) object.emplace(key, FlagValueTraits<V>::toJSON(element));
        return JSONValue(std::move(object));
    }
};

template <class T>
struct FlagValueTraits<std::optional<T>> {
    static constexpr bool isKnown = FlagValueTraits<T>::isKnown;
    static std::optional<std::optional<T>> fromJSON(const JSONValue& json) {
        if (json.isNull()) return std::optional<T>();
        auto converted = FlagValueTraits<T>::fromJSON(json);
        if (!converted) return std::nullopt;
        return std::optional<T>(std::move(*converted));
    }
    static JSONValue toJSON(const std::optional<T>& value) {
        return value ? FlagValueTraits<T>::toJSON(*value) : JSONValue();
    }
};

namespace detail {
template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Whether a read of this type is supported (see above).
template <class T>
constexpr bool isSupportedFlagValueType() {
    return FlagValueTraits<T>::isKnown;
}

// Whether a read with this default is supported (see above).
template <class T>
bool isSupportedFlagValue(const T& defaultValue) {
    if constexpr (!FlagValueTraits<T>::isKnown) {
        return false;
    } else if constexpr (detail::IsStdOptional<T>::value) {
        return defaultValue.has_value() || std::is_same_v<typename T::value_type, std::string>;
    } else {
        (void)defaultValue;
        return true;
    }
}

// The value as a log attribute (absent for types the traits do not know).
LogAttributeValue flagLogAttributeValue(const JSONValue& value);
template <class T>
LogAttributeValue flagLogAttributeValue(const T& value) {
    if constexpr (FlagValueTraits<T>::isKnown) {
        return flagLogAttributeValue(FlagValueTraits<T>::toJSON(value));
    } else {
        return LogAttributeValue();
    }
}

}  // namespace nvk
