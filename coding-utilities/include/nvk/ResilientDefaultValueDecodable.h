#pragma once
// A field that takes a provider's default when its key is missing or null,
// remembers that it did (isDefaultValue), and leaves its key out when
// encoded while it still holds that default. A present value of the wrong
// type is still an error.
//
// A provider is a type with `using Value` and `static Value defaultValue()`;
// the stock ones live in nvk::ResilientDefault.

#include "nvk/Codable.h"
#include "nvk/Locale.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/ResilientDecodableArray.h"
#include "nvk/TrivialInitializable.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

template <class P>
concept DefaultDecodableValueProvider = requires {
    typename P::Value;
    { P::defaultValue() } -> std::same_as<typename P::Value>;
};

namespace ResilientDefault {

struct False {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct True {
    using Value = bool;
    static bool defaultValue() { return true; }
};
struct EmptyString {
    using Value = std::string;
    static std::string defaultValue() { return {}; }
};
struct Zero {
    using Value = std::int64_t;
    static std::int64_t defaultValue() { return 0; }
};
template <class Element>
struct EmptyArray {
    using Value = std::vector<Element>;
    static Value defaultValue() { return {}; }
};
template <class Element>
struct EmptyResilientArray {
    using Value = ResilientDecodableArray<Element>;
    static Value defaultValue() { return {}; }
};
template <class Element>
struct EmptySet {
    using Value = std::set<Element>;
    static Value defaultValue() { return {}; }
};
template <class Key, class DictionaryValue>
struct EmptyDictionary {
    using Value = std::map<Key, DictionaryValue>;
    static Value defaultValue() { return {}; }
};
template <TrivialInitializable T>
struct TrivialInit {
    using Value = T;
    static T defaultValue() { return T(); }
};
// Read when the default is made, so it follows the user's settings.
struct LocaleCurrent {
    using Value = Locale;
    static Locale defaultValue() { return Locale::current(); }
};
// unknown(RawDefault's value), without trying the cases.
template <class Wrapped, class RawDefault>
struct UnknownCase {
    using Value = ResilientCodableEnum<Wrapped>;
    static Value defaultValue() { return Value::unknown(RawDefault::defaultValue()); }
};
template <class Wrapped>
struct Nil {
    using Value = std::optional<Wrapped>;
    static Value defaultValue() { return std::nullopt; }
};

}  // namespace ResilientDefault

template <DefaultDecodableValueProvider Provider>
class ResilientDefaultValueDecodable {
public:
    using Value = typename Provider::Value;

    ResilientDefaultValueDecodable() : value_(Provider::defaultValue()) {}
    // From a value or a literal of it: not the default.
    ResilientDefaultValueDecodable(Value value) : value_(std::move(value)), isDefault_(false) {}  // NOLINT
    template <class Element>
        requires std::same_as<Value, std::vector<Element>>
    ResilientDefaultValueDecodable(std::initializer_list<Element> elements) : value_(elements), isDefault_(false) {}

    const Value& wrappedValue() const noexcept { return value_; }
    // Every write counts, also of a value equal to the default.
    void setWrappedValue(Value value) {
        value_ = std::move(value);
        isDefault_ = false;
    }
    Value& mutableWrappedValue() noexcept {
        isDefault_ = false;
        return value_;
    }
    bool isDefaultValue() const noexcept { return isDefault_; }

    static ResilientDefaultValueDecodable decode(Decoder& decoder)
        requires Decodable<Value>
    {
        if (decoder.singleValueContainer().decodeNil()) return {};
        return ResilientDefaultValueDecodable(decoder.template decode<Value>());
    }
    static ResilientDefaultValueDecodable decodeAbsent() { return {}; }
    // Writes nothing for the default, so its key is left out.
    void encode(Encoder& encoder) const
        requires Encodable<Value>
    {
        if (!isDefault_) encoder.encode(value_);
    }

    friend bool operator==(const ResilientDefaultValueDecodable& a, const ResilientDefaultValueDecodable& b) {
        return a.value_ == b.value_;
    }

private:
    Value value_;
    bool isDefault_ = true;
};

// Locale as the platform codes it: {"identifier": "<id>"}.
template <>
struct CodingTraits<Locale> {
    static Locale decode(Decoder& decoder);
    static void encode(const Locale& value, Encoder& encoder);
};

}  // namespace nvk
