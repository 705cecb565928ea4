#pragma once
// Coding shared by the account API models.
//
// - Maps keyed by typed identifiers (Tagged, nvk/Tagged.h) code as one
//   object whose member names pass through the coder's key strategy, like
//   field names: the API decoder converts "a_b" to "aB" and the API encoder
//   writes "aB" as "a_b". Maps keyed by plain strings keep their member
//   names verbatim (the coding layer's own std::map coding).
// - AccountEnumTraits gives the string enumerations of the account models
//   their RawValueTraits (nvk/ResilientCodableEnum.h) from two overloads
//   each enumeration declares: accountEnumRawValue(E) and
//   accountEnumFromRawValue(std::type_identity<E>, text), both exact and
//   case-sensitive.
// - StrictRawEnumCoding codes such an enumeration as its raw string and
//   refuses any other string with dataCorrupted.

#include "nvk/Codable.h"
#include "nvk/CodingError.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Tagged.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace nvk {

template <class Tag, class Value, class H, class Eq, class A>
struct CodingTraits<std::unordered_map<Tagged<Tag, std::string>, Value, H, Eq, A>> {
    using Map = std::unordered_map<Tagged<Tag, std::string>, Value, H, Eq, A>;
    static Map decode(Decoder& decoder) {
        const auto container = decoder.container();
        Map result;
        for (auto& name : container.allKeys()) {
            auto value = container.template decode<Value>(name);
            // Two names that convert alike: the first one stays.
            result.emplace(Tagged<Tag, std::string>(std::move(name)), std::move(value));
        }
        return result;
    }
    static void encode(const Map& map, Encoder& encoder) {
        const auto container = encoder.container();
        for (const auto& [key, value] : map) container.encode(key.rawValue(), value);
    }
};

template <class E>
struct AccountEnumTraits {
    using RawValue = std::string;
    static std::optional<E> fromRawValue(const std::string& raw) {
        return accountEnumFromRawValue(std::type_identity<E>{}, raw);
    }
    static std::string rawValue(E value) { return std::string(accountEnumRawValue(value)); }
};

template <class E>
struct StrictRawEnumCoding {
    static E decode(Decoder& decoder) {
        const auto container = decoder.singleValueContainer();
        const std::string raw = container.decodeString();
        if (auto value = accountEnumFromRawValue(std::type_identity<E>{}, raw)) return *value;
        throw DecodingError::dataCorrupted(
            {container.codingPath(),
             "Cannot initialize " + std::string(RawValueTraits<E>::typeName) + " from invalid String value " + raw,
             nullptr});
    }
    static void encode(E value, Encoder& encoder) {
        encoder.singleValueContainer().encode(std::string(accountEnumRawValue(value)));
    }
};

}  // namespace nvk
