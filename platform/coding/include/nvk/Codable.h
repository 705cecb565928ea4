#pragma once
// How a type takes part in coding. A type is codable in one of two ways:
//
//   struct Point {
//       int x = 0, y = 0;
//       static Point decode(nvk::Decoder& decoder) {
//           auto c = decoder.container();
//           return {c.decode<int>("x"), c.decode<int>("y")};
//       }
//       void encode(nvk::Encoder& encoder) const {
//           auto c = encoder.container();
//           c.encode("x", x);
//           c.encode("y", y);
//       }
//   };
//
// or, for a type that cannot have members, a specialisation of
// CodingTraits<T> with the same two static functions (value first for
// encode). Either half may be left out for a type that only decodes or
// only encodes.
//
// Built in: bool; integers (a decoded number must be whole and in the
// type's range); float and double (integers accepted); std::string; Date
// and other system_clock time points, Data (by the coder's strategies);
// std::optional (null is nothing); std::vector and std::set (an array); std::map and
// std::unordered_map with string keys (an object whose keys are not touched
// by the key strategy); nlohmann::json (kept as it stands).
//
// Traits may also declare
//   static std::optional<T> tryDecode(Decoder&, std::optional<DecodingError>& error);
// decoding as decode does but handing back nothing and setting error where
// decode would throw (TryDecodable). Bad values then cost no exception;
// the built-in scalars and optionals of them declare it.

#include "nvk/Decoder.h"
#include "nvk/Encoder.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace nvk {

template <class T>
struct CodingTraits {
    static T decode(Decoder& decoder)
        requires requires { { T::decode(decoder) } -> std::same_as<T>; }
    {
        return T::decode(decoder);
    }
    static void encode(const T& value, Encoder& encoder)
        requires requires { value.encode(encoder); }
    {
        value.encode(encoder);
    }
    // Optional keyed-field hooks (see KeyedDecodingContainer::decode and
    // KeyedEncodingContainer::encode).
    static T decodeAbsent()
        requires requires { { T::decodeAbsent() } -> std::same_as<T>; }
    {
        return T::decodeAbsent();
    }
    static bool isAbsent(const T& value)
        requires requires { { value.isAbsentField() } -> std::convertible_to<bool>; }
    {
        return value.isAbsentField();
    }
};

template <class T>
concept Decodable = requires(Decoder& decoder) {
    { CodingTraits<T>::decode(decoder) } -> std::same_as<T>;
};

template <class T>
concept TryDecodable = requires(Decoder& decoder, std::optional<DecodingError>& error) {
    { CodingTraits<T>::tryDecode(decoder, error) } -> std::same_as<std::optional<T>>;
};

template <class T>
concept Encodable = requires(const T& value, Encoder& encoder) { CodingTraits<T>::encode(value, encoder); };

template <class T>
concept Codable = Decodable<T> && Encodable<T>;

namespace detail {

// The platform's names of the integer types, for error texts.
template <class I>
constexpr std::string_view integerTypeName() {
    if constexpr (std::is_signed_v<I>) {
        if constexpr (sizeof(I) == 1) return "Int8";
        else if constexpr (sizeof(I) == 2) return "Int16";
        else if constexpr (sizeof(I) == 4) return "Int32";
        else return "Int";
    } else {
        if constexpr (sizeof(I) == 1) return "UInt8";
        else if constexpr (sizeof(I) == 2) return "UInt16";
        else if constexpr (sizeof(I) == 4) return "UInt32";
        else return "UInt";
    }
}

}  // namespace detail

template <>
struct CodingTraits<bool> {
    static bool decode(Decoder& decoder);
    static std::optional<bool> tryDecode(Decoder& decoder, std::optional<DecodingError>& error);
    static void encode(bool value, Encoder& encoder);
};

template <class I>
    requires(std::integral<I> && !std::same_as<I, bool>)
struct CodingTraits<I> {
    static I decode(Decoder& decoder) {
        const auto container = decoder.singleValueContainer();
        constexpr auto name = detail::integerTypeName<I>();
        if constexpr (std::is_signed_v<I>) {
            return static_cast<I>(container.decodeSigned(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), name));
        } else {
            return static_cast<I>(container.decodeUnsigned(std::numeric_limits<I>::max(), name));
        }
    }
    static std::optional<I> tryDecode(Decoder& decoder, std::optional<DecodingError>& error) {
        const auto container = decoder.singleValueContainer();
        constexpr auto name = detail::integerTypeName<I>();
        if constexpr (std::is_signed_v<I>) {
            const auto value =
                container.tryDecodeSigned(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), name, error);
            if (!value) return std::nullopt;
            return static_cast<I>(*value);
        } else {
            const auto value = container.tryDecodeUnsigned(std::numeric_limits<I>::max(), name, error);
            if (!value) return std::nullopt;
            return static_cast<I>(*value);
        }
    }
    static void encode(I value, Encoder& encoder) {
        if constexpr (std::is_signed_v<I>) {
            encoder.singleValueContainer().encodeSigned(value);
        } else {
            encoder.singleValueContainer().encodeUnsigned(value);
        }
    }
};

template <>
struct CodingTraits<double> {
    static double decode(Decoder& decoder);
    static std::optional<double> tryDecode(Decoder& decoder, std::optional<DecodingError>& error);
    static void encode(double value, Encoder& encoder);
};

template <>
struct CodingTraits<float> {
    static float decode(Decoder& decoder);
    static std::optional<float> tryDecode(Decoder& decoder, std::optional<DecodingError>& error);
    static void encode(float value, Encoder& encoder);
};

template <>
struct CodingTraits<std::string> {
    static std::string decode(Decoder& decoder);
    static std::optional<std::string> tryDecode(Decoder& decoder, std::optional<DecodingError>& error);
    static void encode(const std::string& value, Encoder& encoder);
};

template <>
struct CodingTraits<Data> {
    static Data decode(Decoder& decoder);
    static void encode(const Data& value, Encoder& encoder);
};

template <class Duration>
struct CodingTraits<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;
    static TimePoint decode(Decoder& decoder) {
        auto container = decoder.singleValueContainer();
        const Date date = container.decodeDate();
        if constexpr (std::is_same_v<TimePoint, Date>) {
            return date;
        } else {
            // An integer time point holds less than a Date: refuse what
            // does not fit rather than wrap.
            if (auto point = timePointIfRepresentable<Duration>(date, DateRounding::nearest)) return *point;
            throw DecodingError::dataCorrupted({container.codingPath(), "Date is out of range.", nullptr});
        }
    }
    static void encode(const TimePoint& value, Encoder& encoder) {
        encoder.singleValueContainer().encodeDate(Date(value));
    }
};

template <>
struct CodingTraits<nlohmann::json> {
    static nlohmann::json decode(Decoder& decoder);
    static void encode(const nlohmann::json& value, Encoder& encoder);
};

template <class T>
struct CodingTraits<std::optional<T>> {
    static std::optional<T> decode(Decoder& decoder) {
        if (decoder.singleValueContainer().decodeNil()) return std::nullopt;
        return CodingTraits<T>::decode(decoder);
    }
    static std::optional<std::optional<T>> tryDecode(Decoder& decoder, std::optional<DecodingError>& error)
        requires TryDecodable<T>
    {
        if (decoder.singleValueContainer().decodeNil()) return std::optional<T>();
        std::optional<T> value = CodingTraits<T>::tryDecode(decoder, error);
        if (!value) return std::nullopt;
        return value;
    }
    static void encode(const std::optional<T>& value, Encoder& encoder) {
        if (!value) {
            encoder.singleValueContainer().encodeNil();
        } else {
            CodingTraits<T>::encode(*value, encoder);
        }
    }
};

template <class T, class A>
struct CodingTraits<std::vector<T, A>> {
    static std::vector<T, A> decode(Decoder& decoder) {
        auto container = decoder.unkeyedContainer();
        std::vector<T, A> result;
        result.reserve(*container.count());
        while (!container.isAtEnd()) result.push_back(container.template decode<T>());
        return result;
    }
    static void encode(const std::vector<T, A>& value, Encoder& encoder) {
        const auto container = encoder.unkeyedContainer();
        for (const auto& element : value) container.encode(element);
    }
};

template <class T, class C, class A>
struct CodingTraits<std::set<T, C, A>> {
    static std::set<T, C, A> decode(Decoder& decoder) {
        auto container = decoder.unkeyedContainer();
        std::set<T, C, A> result;
        while (!container.isAtEnd()) result.insert(container.template decode<T>());
        return result;
    }
    static void encode(const std::set<T, C, A>& value, Encoder& encoder) {
        const auto container = encoder.unkeyedContainer();
        for (const auto& element : value) container.encode(element);
    }
};

namespace detail {

template <class Map>
struct StringKeyedCoding {
    static Map decode(Decoder& decoder) {
        const auto container = decoder.dictionaryContainer();
        Map result;
        for (auto& key : container.allKeys()) {
            auto value = container.template decode<typename Map::mapped_type>(key);
            result.emplace(std::move(key), std::move(value));
        }
        return result;
    }
    static void encode(const Map& value, Encoder& encoder) {
        const auto container = encoder.dictionaryContainer();
        for (const auto& [key, element] : value) container.encode(key, element);
    }
};

}  // namespace detail

template <class V, class C, class A>
struct CodingTraits<std::map<std::string, V, C, A>> : detail::StringKeyedCoding<std::map<std::string, V, C, A>> {};

template <class V, class H, class E, class A>
struct CodingTraits<std::unordered_map<std::string, V, H, E, A>>
    : detail::StringKeyedCoding<std::unordered_map<std::string, V, H, E, A>> {};

}  // namespace nvk
