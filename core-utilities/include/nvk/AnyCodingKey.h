#pragma once
// A coding key made from any text: the keys of untyped dictionaries when
// they are encoded. There is no key made from an integer: fromIntValue()
// always answers nullopt. A plain immutable value; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace nvk {

struct AnyCodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    AnyCodingKey(std::string string, std::optional<std::int64_t> integer)
        : stringValue(std::move(string)), intValue(integer) {}
    // Always succeeds, without an integer value.
    explicit AnyCodingKey(std::string string) : stringValue(std::move(string)) {}
    // Always fails, whatever the integer.
    static std::optional<AnyCodingKey> fromIntValue(std::int64_t intValue);

    // AnyCodingKey(stringValue: "<text>", intValue: <integer or nil>)
    std::string description() const;
    std::string debugDescription() const { return description(); }

    friend bool operator==(const AnyCodingKey&, const AnyCodingKey&) = default;
};

}  // namespace nvk
