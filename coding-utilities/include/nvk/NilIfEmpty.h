#pragma once
// Empty and absent as one on the wire.
//
// NilIfEmptyEncodable<Collection>: writes nothing when empty (so its key is
// left out); a missing key or a null decodes as the empty collection.
// NilIfEmptyDecodable<T>: a blank value (isBlank) decodes as none; under a
// key, missing and null are none too, and none is written as an explicit
// null. Decoded alone, a null is the decoder's error.

#include "nvk/Codable.h"
#include "nvk/StringHelpers.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nvk {

// Blank (isBlank, nvk/StringHelpers.h): every character is white space.

// Collections that start empty: vectors, sets and maps.
template <class T>
concept EmptyCollectionInitializable = std::default_initializable<T> && requires(const T& value) {
    { value.empty() } -> std::convertible_to<bool>;
};

template <class T>
concept EmptyInitializable = requires(const T& value) {
    { isBlank(value) } -> std::convertible_to<bool>;
};

template <EmptyCollectionInitializable T>
struct NilIfEmptyEncodable {
    T wrappedValue{};

    static NilIfEmptyEncodable decode(Decoder& decoder)
        requires Decodable<T>
    {
        if (decoder.singleValueContainer().decodeNil()) return {};
        return {decoder.template decode<T>()};
    }
    static NilIfEmptyEncodable decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const
        requires Encodable<T>
    {
        if (!wrappedValue.empty()) encoder.encode(wrappedValue);
    }
    friend bool operator==(const NilIfEmptyEncodable&, const NilIfEmptyEncodable&) = default;
};

template <EmptyInitializable T>
struct NilIfEmptyDecodable {
    std::optional<T> wrappedValue;

    static NilIfEmptyDecodable decode(Decoder& decoder)
        requires Decodable<T>
    {
        T value = decoder.template decode<T>();
        if (isBlank(value)) return {};
        return {std::move(value)};
    }
    static NilIfEmptyDecodable decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const
        requires Encodable<T>
    {
        encoder.encode(wrappedValue);
    }
    friend bool operator==(const NilIfEmptyDecodable&, const NilIfEmptyDecodable&) = default;
};

}  // namespace nvk
