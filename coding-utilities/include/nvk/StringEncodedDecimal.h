#pragma once
// Decimals that travel as JSON strings, so their digits never pass through
// a double. A string without a leading number, or whose number is outside
// Decimal's range, fails with "Invalid decimal string: <text>". The
// optional form reads a null (and, under a key, a missing key) as none and
// writes nothing for none. Both compare and hash as the decimal they hold
// (usable as set members and map keys); for the optional form, none feeds
// the integer 0 to the hash and a value the integer 1, then the decimal's
// hash.

#include "nvk/Codable.h"
#include "nvk/Decimal.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace nvk {

struct StringEncodedDecimal {
    Decimal wrappedValue;

    static StringEncodedDecimal decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const StringEncodedDecimal&, const StringEncodedDecimal&) = default;
};

struct StringEncodedOptionalDecimal {
    std::optional<Decimal> wrappedValue;

    static StringEncodedOptionalDecimal decode(Decoder& decoder);
    static StringEncodedOptionalDecimal decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const;
    friend bool operator==(const StringEncodedOptionalDecimal&, const StringEncodedOptionalDecimal&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::StringEncodedDecimal> {
    std::size_t operator()(const nvk::StringEncodedDecimal& value) const noexcept {
        return std::hash<nvk::Decimal>{}(value.wrappedValue);
    }
};

template <>
struct std::hash<nvk::StringEncodedOptionalDecimal> {
    std::size_t operator()(const nvk::StringEncodedOptionalDecimal& value) const noexcept {
        std::size_t seed = std::hash<int>{}(value.wrappedValue ? 1 : 0);
        if (value.wrappedValue) {
            seed ^= std::hash<nvk::Decimal>{}(*value.wrappedValue) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
