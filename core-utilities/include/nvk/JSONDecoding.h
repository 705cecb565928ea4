#pragma once
// Strict JSON decoding, the one reading every model goes through.
//
// nlohmann's own get<T>() converts: it reads 5.5 as the int 5, -1 as the
// uint32_t 4294967295, true as the int 1, and casts 1e30 to an integer,
// which is undefined behaviour. A decoder that tries one type and then
// another (Either) would then settle on the wrong one. decodeJSON<T>
// accepts only what T represents exactly:
//
// - bool: a JSON Boolean, never a number;
// - integers: a JSON integer in T's range, or a float with no fraction in
//   T's range (5.0 is 5) other than -2^63, which also stands for integers
//   below it (nvk/JSONInteger.h); never a Boolean, never a fraction;
// - float and double: any JSON number (integers included) whose magnitude
//   the type can hold; precision may round, as when reading a literal;
// - std::string: a JSON string;
// - std::optional<U>: null is absent, anything else decodes as U;
// - std::vector<U>: an array whose every element decodes as U;
// - std::map / std::unordered_map with text keys: an object whose every
//   value decodes;
// - dates (system_clock time points): a JSON number, seconds since the
//   reference date 2001-01-01 00:00:00 UTC, the platform coders' default
//   date form, in the time point's range; dates encode the same way (the
//   adl_serializer below), so a date inside any wrapper encodes as a date;
// - any other type: its own from_json, which should read its members
//   through decodeJSON in turn.
//
// A value that does not fit throws the coding layer's DecodingError
// (NSCocoaErrorDomain 4864): typeMismatch for a value of another kind,
// dataCorrupted for a number the type cannot hold; the coding path is
// empty. Other types opt in by specialising JSONDecoding<T>.

#include "nvk/CodingError.h"
#include "nvk/JSONInteger.h"
#include "nvk/UnqualifiedTypeName.h"

#include "nvk/JSON.h"

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {

[[noreturn]] void throwJSONTypeMismatch(const std::string& typeName, const nlohmann::json& found);
[[noreturn]] void throwJSONNumberDoesNotFit(const std::string& typeName, const nlohmann::json& found);

template <class T>
    requires std::integral<T>
T decodeJSONInteger(const nlohmann::json& json) {
    JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
    if (const auto value = jsonInteger<T>(json, failure)) return *value;
    if (failure == JSONIntegerFailure::notANumber) throwJSONTypeMismatch(unqualifiedTypeName<T>(), json);
    throwJSONNumberDoesNotFit(unqualifiedTypeName<T>(), json);
}

template <class T>
    requires std::floating_point<T>
T decodeJSONFloatingPoint(const nlohmann::json& json) {
    if (json.is_number_float()) {
        const double value = json.get<double>();
        if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<T>::max())) {
            throwJSONNumberDoesNotFit(unqualifiedTypeName<T>(), json);
        }
        return static_cast<T>(value);
    }
    if (json.is_number_unsigned()) return static_cast<T>(json.get<std::uint64_t>());
    if (json.is_number_integer()) return static_cast<T>(json.get<std::int64_t>());
    throwJSONTypeMismatch(unqualifiedTypeName<T>(), json);
}

}  // namespace detail

// The customisation point: decode(json) returns the value or throws.
template <class T>
struct JSONDecoding {
    static T decode(const nlohmann::json& json) { return json.get<T>(); }
};

template <class T>
T decodeJSON(const nlohmann::json& json) {
    return JSONDecoding<std::remove_cv_t<T>>::decode(json);
}

template <>
struct JSONDecoding<bool> {
    static bool decode(const nlohmann::json& json) {
        if (!json.is_boolean()) detail::throwJSONTypeMismatch("Bool", json);
        return json.get<bool>();
    }
};

template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
struct JSONDecoding<T> {
    static T decode(const nlohmann::json& json) { return detail::decodeJSONInteger<T>(json); }
};

template <std::floating_point T>
struct JSONDecoding<T> {
    static T decode(const nlohmann::json& json) { return detail::decodeJSONFloatingPoint<T>(json); }
};

template <>
struct JSONDecoding<std::string> {
    static std::string decode(const nlohmann::json& json) {
        if (!json.is_string()) detail::throwJSONTypeMismatch("String", json);
        return json.get<std::string>();
    }
};

template <class T>
struct JSONDecoding<std::optional<T>> {
    static std::optional<T> decode(const nlohmann::json& json) {
        if (json.is_null()) return std::nullopt;
        return decodeJSON<T>(json);
    }
};

template <class T, class A>
struct JSONDecoding<std::vector<T, A>> {
    static std::vector<T, A> decode(const nlohmann::json& json) {
        if (!json.is_array()) detail::throwJSONTypeMismatch(unqualifiedTypeName<std::vector<T, A>>(), json);
        std::vector<T, A> result;
        result.reserve(json.size());
        for (const auto& element : json) result.push_back(decodeJSON<T>(element));
        return result;
    }
};

template <class Map>
struct JSONObjectDecoding {
    static Map decode(const nlohmann::json& json) {
        if (!json.is_object()) detail::throwJSONTypeMismatch(unqualifiedTypeName<Map>(), json);
        Map result;
        for (const auto& [key, value] : json.items()) {
            result.emplace(key, decodeJSON<typename Map::mapped_type>(value));
        }
        return result;
    }
};

template <class V, class C, class A>
struct JSONDecoding<std::map<std::string, V, C, A>> : JSONObjectDecoding<std::map<std::string, V, C, A>> {};

template <class V, class H, class E, class A>
struct JSONDecoding<std::unordered_map<std::string, V, H, E, A>>
    : JSONObjectDecoding<std::unordered_map<std::string, V, H, E, A>> {};

// Seconds from the Unix epoch to the reference date of the date coding.
inline constexpr std::chrono::seconds kReferenceDateSinceUnixEpoch{978'307'200};

template <class Duration>
double timeIntervalSinceReferenceDate(std::chrono::time_point<std::chrono::system_clock, Duration> date) {
    const std::chrono::sys_seconds reference{kReferenceDateSinceUnixEpoch};
    return std::chrono::duration<double>(date - reference).count();
}

template <class Duration>
struct JSONDecoding<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using Date = std::chrono::time_point<std::chrono::system_clock, Duration>;
    static Date decode(const nlohmann::json& json) {
        if (!json.is_number()) detail::throwJSONTypeMismatch("Date", json);
        const double seconds = json.get<double>() + static_cast<double>(kReferenceDateSinceUnixEpoch.count());
        using Rep = typename Duration::rep;
        if constexpr (std::is_floating_point_v<Rep>) {
            if (!std::isfinite(seconds)) detail::throwJSONNumberDoesNotFit("Date", json);
            return Date(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
        }
        const double ticks = seconds * Duration::period::den / Duration::period::num;
        // The tick limits as doubles: the maximum rounds up to a power of
        // two, so a value strictly below it fits the representation.
        const auto lowest = static_cast<double>(std::numeric_limits<Rep>::lowest());
        const auto highest = static_cast<double>(std::numeric_limits<Rep>::max());
        if (!std::isfinite(ticks) || ticks < lowest || ticks >= highest) {
            detail::throwJSONNumberDoesNotFit("Date", json);
        }
        return Date(Duration(static_cast<Rep>(std::round(ticks))));
    }
};

}  // namespace nvk

template <class Duration>
struct nlohmann::adl_serializer<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using Date = std::chrono::time_point<std::chrono::system_clock, Duration>;
    static void to_json(nlohmann::json& json, const Date& date) { json = nvk::timeIntervalSinceReferenceDate(date); }
    static void from_json(const nlohmann::json& json, Date& date) { date = nvk::decodeJSON<Date>(json); }
};
