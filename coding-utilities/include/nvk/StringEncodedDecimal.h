#pragma once
// Decimals that travel as JSON strings, so their digits never pass through
// a double. A string without a leading number, or whose number is outside
// Decimal's range, fails with "Invalid decimal string: <text>". The
// optional form reads a null (and, under a key, a missing key) as none and
// writes nothing for none.

#include "nvk/Codable.h"
#include "nvk/Decimal.h"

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
