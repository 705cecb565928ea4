#pragma once
// Maps exchanged as JSON objects of texts. Keys and values have a lossless
// text form (TextForm<T>: std::string, integers, double, bool). Decoding
// also takes numbers and Booleans as member values and quietly drops
// members whose name or value does not convert; encoding writes every
// value as a JSON text ("5", not 5).
//
// JSONEncodedDictionary fails on a non-object with "Expected dictionary to
// decode JSON object."; JSONEncodedOptionalDictionary reads null, any
// non-object and (under a key) a missing key as none, writes none as null
// and leaves its key out for none.

#include "nvk/Codable.h"

#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk {

template <class T>
struct TextForm;

template <>
struct TextForm<std::string> {
    static std::optional<std::string> fromText(std::string_view text) { return std::string(text); }
    static std::string text(const std::string& value) { return value; }
};
template <>
struct TextForm<bool> {
    static std::optional<bool> fromText(std::string_view text);
    static std::string text(bool value) { return value ? "true" : "false"; }
};
template <>
struct TextForm<double> {
    static std::optional<double> fromText(std::string_view text);
    // Shortest round trip, with ".0" for whole numbers ("3.0", "1e+20").
    static std::string text(double value);
};
template <std::integral I>
    requires(!std::same_as<I, bool>)
struct TextForm<I> {
    static std::optional<I> fromText(std::string_view text) {
        I value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
        return value;
    }
    static std::string text(I value) { return std::to_string(value); }
};

template <class T>
concept LosslessStringConvertible = requires(const T& value, std::string_view text) {
    { TextForm<T>::fromText(text) } -> std::same_as<std::optional<T>>;
    { TextForm<T>::text(value) } -> std::same_as<std::string>;
};

namespace detail {
using TextMembers = std::vector<std::pair<std::string, std::string>>;
// The object's members that have a scalar text; nothing for a non-object.
std::optional<TextMembers> readTextMembers(Decoder& decoder);
void writeTextMembers(const TextMembers& members, Encoder& encoder);
[[noreturn]] void throwExpectedDictionary(const Decoder& decoder);

template <class K, class V>
std::map<K, V> fromTextMembers(const TextMembers& members) {
    std::map<K, V> result;
    for (const auto& [name, text] : members) {
        auto key = TextForm<K>::fromText(name);
        if (!key) continue;
        auto value = TextForm<V>::fromText(text);
        if (!value) continue;
        result.insert_or_assign(std::move(*key), std::move(*value));
    }
    return result;
}
template <class K, class V>
TextMembers toTextMembers(const std::map<K, V>& map) {
    TextMembers members;
    members.reserve(map.size());
    for (const auto& [key, value] : map) members.emplace_back(TextForm<K>::text(key), TextForm<V>::text(value));
    return members;
}
}  // namespace detail

template <LosslessStringConvertible Key, LosslessStringConvertible Value>
struct JSONEncodedDictionary {
    std::map<Key, Value> wrappedValue;

    static JSONEncodedDictionary decode(Decoder& decoder) {
        auto members = detail::readTextMembers(decoder);
        if (!members) detail::throwExpectedDictionary(decoder);
        return {detail::fromTextMembers<Key, Value>(*members)};
    }
    void encode(Encoder& encoder) const { detail::writeTextMembers(detail::toTextMembers(wrappedValue), encoder); }
    friend bool operator==(const JSONEncodedDictionary&, const JSONEncodedDictionary&) = default;
};

template <LosslessStringConvertible Key, LosslessStringConvertible Value>
struct JSONEncodedOptionalDictionary {
    std::optional<std::map<Key, Value>> wrappedValue;

    static JSONEncodedOptionalDictionary decode(Decoder& decoder) {
        auto members = detail::readTextMembers(decoder);
        if (!members) return {};
        return {detail::fromTextMembers<Key, Value>(*members)};
    }
    static JSONEncodedOptionalDictionary decodeAbsent() { return {}; }
    bool isAbsentField() const { return !wrappedValue; }
    void encode(Encoder& encoder) const {
        if (!wrappedValue) encoder.singleValueContainer().encodeNil();
        else detail::writeTextMembers(detail::toTextMembers(*wrappedValue), encoder);
    }
    friend bool operator==(const JSONEncodedOptionalDictionary&, const JSONEncodedOptionalDictionary&) = default;
};

}  // namespace nvk
