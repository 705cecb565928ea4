#pragma once
// An enumeration with raw values that decodes every raw value: a value the
// enumeration knows becomes known(case), any other is kept verbatim as
// unknown(raw) and written back unchanged, so values from newer servers
// survive a round trip. The only errors are the coder's own while reading
// or writing the raw value.
//
// The enumeration describes itself with a RawValueTraits specialisation:
//
//   template <> struct nvk::RawValueTraits<Colour> {
//       using RawValue = std::string;
//       static constexpr std::string_view typeName = "Colour";
//       static std::optional<Colour> fromRawValue(const std::string&);
//       static std::string rawValue(Colour);
//   };
//
// With string raw values the wrapper is also a coding key that accepts
// every key string (ResilientCodableDictionary). A plain value.

#include "nvk/Codable.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace nvk {

template <class E>
struct RawValueTraits;

template <class E>
concept RawRepresentable = requires(const typename RawValueTraits<E>::RawValue& raw, E value) {
    { RawValueTraits<E>::fromRawValue(raw) } -> std::same_as<std::optional<E>>;
    { RawValueTraits<E>::rawValue(value) } -> std::same_as<typename RawValueTraits<E>::RawValue>;
    { RawValueTraits<E>::typeName } -> std::convertible_to<std::string_view>;
};

namespace detail {
template <class Raw>
std::string rawValueText(const Raw& raw) {
    if constexpr (std::convertible_to<const Raw&, std::string_view>) {
        return std::string(raw);
    } else {
        return std::to_string(raw);
    }
}
}  // namespace detail

template <RawRepresentable E>
class ResilientCodableEnum {
public:
    using Wrapped = E;
    using RawValue = typename RawValueTraits<E>::RawValue;

    // init(rawValue:): known when the enumeration takes the raw value.
    explicit ResilientCodableEnum(RawValue raw) {
        if (auto known = RawValueTraits<E>::fromRawValue(raw)) value_.template emplace<0>(*known);
        else value_.template emplace<1>(std::move(raw));
    }
    ResilientCodableEnum(E known) : value_(std::in_place_index<0>, known) {}  // NOLINT(google-explicit-constructor)
    static ResilientCodableEnum known(E value) { return ResilientCodableEnum(value); }
    // Built as given, without trying the cases.
    static ResilientCodableEnum unknown(RawValue raw) {
        ResilientCodableEnum result(E{});
        result.value_.template emplace<1>(std::move(raw));
        return result;
    }

    bool isKnown() const noexcept { return value_.index() == 0; }
    std::optional<E> knownValue() const {
        return isKnown() ? std::optional<E>(std::get<0>(value_)) : std::nullopt;
    }
    std::optional<RawValue> unknownRawValue() const {
        return isKnown() ? std::nullopt : std::optional<RawValue>(std::get<1>(value_));
    }
    RawValue rawValue() const {
        return isKnown() ? RawValueTraits<E>::rawValue(std::get<0>(value_)) : std::get<1>(value_);
    }

    std::string description() const { return detail::rawValueText(rawValue()); }
    // ResilientCodableEnum<Colour>.unknown(blue)
    std::string debugDescription() const {
        return "ResilientCodableEnum<" + std::string(RawValueTraits<E>::typeName) + ">." +
               (isKnown() ? "known(" : "unknown(") + description() + ")";
    }

    // Coding-key behaviour (string raw values): every string is a key, no
    // integer is.
    std::string stringValue() const
        requires std::same_as<RawValue, std::string>
    {
        return rawValue();
    }
    static std::optional<ResilientCodableEnum> fromStringValue(std::string_view key)
        requires std::same_as<RawValue, std::string>
    {
        return ResilientCodableEnum(std::string(key));
    }
    std::optional<std::int64_t> intValue() const { return std::nullopt; }
    static std::optional<ResilientCodableEnum> fromIntValue(std::int64_t) { return std::nullopt; }

    static ResilientCodableEnum decode(Decoder& decoder) {
        return ResilientCodableEnum(decoder.singleValueContainer().template decode<RawValue>());
    }
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(rawValue()); }

    // Known never equals unknown, even with the same raw value.
    friend bool operator==(const ResilientCodableEnum& a, const ResilientCodableEnum& b) {
        return a.value_ == b.value_;
    }

    // 0 then the case for known, 1 then the raw value for unknown.
    std::size_t hashValue() const {
        const std::size_t payload = isKnown() ? std::hash<E>{}(std::get<0>(value_))
                                              : std::hash<RawValue>{}(std::get<1>(value_));
        return (static_cast<std::size_t>(value_.index()) * 0x9e3779b97f4a7c15ULL) ^ (payload + 0x7f4a7c15ULL);
    }

private:
    std::variant<E, RawValue> value_;
};

}  // namespace nvk

template <class E>
struct std::hash<nvk::ResilientCodableEnum<E>> {
    std::size_t operator()(const nvk::ResilientCodableEnum<E>& value) const { return value.hashValue(); }
};
