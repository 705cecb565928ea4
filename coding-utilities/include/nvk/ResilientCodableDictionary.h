#pragma once
// A JSON object keyed by the cases of a string enumeration: members whose
// names the enumeration does not know are kept under unknown keys and
// written back under the same names. Null members are skipped; a member
// value that fails to decode fails the whole map.

#include "nvk/Codable.h"
#include "nvk/ResilientCodableEnum.h"

#include <string>
#include <unordered_map>

namespace nvk {

template <RawRepresentable Key, class Value>
    requires std::same_as<typename RawValueTraits<Key>::RawValue, std::string>
struct ResilientCodableDictionary {
    using ResilientKey = ResilientCodableEnum<Key>;
    std::unordered_map<ResilientKey, Value> values;

    static ResilientCodableDictionary decode(Decoder& decoder)
        requires Decodable<Value>
    {
        const auto container = decoder.container();
        ResilientCodableDictionary result;
        for (auto& name : container.allKeys()) {
            auto value = container.template decodeIfPresent<Value>(name);
            if (value) result.values.insert_or_assign(ResilientKey(std::move(name)), std::move(*value));
        }
        return result;
    }
    void encode(Encoder& encoder) const
        requires Encodable<Value>
    {
        const auto container = encoder.container();
        for (const auto& [key, value] : values) container.encode(key.stringValue(), value);
    }
    friend bool operator==(const ResilientCodableDictionary&, const ResilientCodableDictionary&) = default;
};

}  // namespace nvk
