#pragma once
// Fields coded in one direction only. IgnoreDecodable never reads the data
// (missing, null or any value alike) and starts from its provider's
// default, yet is written out. IgnoreEncodable decodes as its value does
// and writes nothing, so its key is left out.

#include "nvk/ResilientDefaultValueDecodable.h"

#include <functional>

namespace nvk {

template <DefaultDecodableValueProvider Provider>
struct IgnoreDecodable {
    using Value = typename Provider::Value;
    Value wrappedValue = Provider::defaultValue();

    IgnoreDecodable() = default;
    IgnoreDecodable(Value value) : wrappedValue(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static IgnoreDecodable decode(Decoder&) { return {}; }
    static IgnoreDecodable decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const
        requires Encodable<Value>
    {
        encoder.encode(wrappedValue);
    }
    friend bool operator==(const IgnoreDecodable&, const IgnoreDecodable&) = default;
};

template <class T>
struct IgnoreEncodable {
    T wrappedValue;

    static IgnoreEncodable decode(Decoder& decoder)
        requires Decodable<T>
    {
        return {decoder.template decode<T>()};
    }
    void encode(Encoder&) const {}
    friend bool operator==(const IgnoreEncodable&, const IgnoreEncodable&) = default;
};

}  // namespace nvk

template <class Provider>
    requires requires(const typename Provider::Value& v) { std::hash<typename Provider::Value>{}(v); }
struct std::hash<nvk::IgnoreDecodable<Provider>> {
    std::size_t operator()(const nvk::IgnoreDecodable<Provider>& v) const {
        return std::hash<typename Provider::Value>{}(v.wrappedValue);
    }
};

template <class T>
    requires requires(const T& v) { std::hash<T>{}(v); }
struct std::hash<nvk::IgnoreEncodable<T>> {
    std::size_t operator()(const nvk::IgnoreEncodable<T>& v) const { return std::hash<T>{}(v.wrappedValue); }
};
