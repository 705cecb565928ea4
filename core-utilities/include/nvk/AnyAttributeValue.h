#pragma once
// Wraps a value of any type, including nested untyped dictionaries and
// arrays, and encodes it as faithfully as JSON allows. The way a value
// encodes is chosen once, from its static type, when it is wrapped:
//   1. an encodable value (nlohmann::json can be built from it: texts,
//      numbers, Booleans, dates, typed containers, models with to_json)
//      encodes itself;
//   2. an untyped Dictionary becomes a JSON object, each entry encoded as
//      its own AnyAttributeValue under an AnyCodingKey;
//   3. an untyped Array becomes a JSON array, each element in order;
//   4. anything else encodes as the JSON string of its plain text form
//      (nvk::describing).
// Integers stay integers and doubles stay doubles. Encoding never fails on
// its own account; only a wrapped value's own encoding can throw, and that
// error passes through unchanged.
//
// Immutable; copies share nothing mutable; safe to encode from any thread.
// Includes <nlohmann/json.hpp>: include it from sinks and coders only.

#include "nvk/AnyCodingKey.h"
#include "nvk/JSONDecoding.h"
#include "nvk/TextualDescription.h"

#include "nvk/JSON.h"

#include <any>
#include <concepts>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

class AnyAttributeValue {
public:
    using Dictionary = std::map<std::string, AnyAttributeValue>;
    using Array = std::vector<AnyAttributeValue>;

    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, AnyAttributeValue>)
    AnyAttributeValue(T value)  // NOLINT(google-explicit-constructor): wraps any value
        : value_(std::move(value)), encode_(&encodeAs<T>) {}

    AnyAttributeValue(const char* text) : AnyAttributeValue(std::string(text)) {}

    // The wrapped value, held by value.
    const std::any& value() const noexcept { return value_; }

    void encode(nlohmann::json& encoder) const { encode_(value_, encoder); }

private:
    template <class T>
    static void encodeAs(const std::any& stored, nlohmann::json& encoder) {
        const T& value = *std::any_cast<T>(&stored);
        if constexpr (std::same_as<T, Dictionary>) {
            encoder = nlohmann::json::object();
            for (const auto& [key, element] : value) {
                nlohmann::json nested;
                element.encode(nested);
                encoder[AnyCodingKey(key).stringValue] = std::move(nested);
            }
        } else if constexpr (std::same_as<T, Array>) {
            encoder = nlohmann::json::array();
            for (const auto& element : value) {
                nlohmann::json nested;
                element.encode(nested);
                encoder.push_back(std::move(nested));
            }
        } else if constexpr (std::is_constructible_v<nlohmann::json, const T&>) {
            encoder = nlohmann::json(value);
        } else {
            encoder = describing(value);
        }
    }

    std::any value_;
    void (*encode_)(const std::any&, nlohmann::json&);
};

inline void to_json(nlohmann::json& encoder, const AnyAttributeValue& value) {
    value.encode(encoder);
}

}  // namespace nvk
