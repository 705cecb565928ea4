#pragma once
// Dates carried as whole seconds since 1970-01-01T00:00:00Z (a signed
// 64-bit integer), whatever the coder's date strategy. Encoding truncates
// toward zero; a number with a fraction fails to decode, a date beyond the
// 64-bit range fails to encode. The optional form
// writes nothing for none (its key is left out) and reads a missing key or
// a null as none.

#include "nvk/Codable.h"

#include <optional>

namespace nvk {

Date dateFromEpochSeconds(std::int64_t seconds);
// Truncated toward zero; nothing outside the 64-bit range (encoding such a
// date fails with invalidValue).
std::optional<std::int64_t> epochSecondsOf(Date date);

struct IntEncodedDate {
    Date wrappedValue;

    static IntEncodedDate decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
};

struct IntEncodedOptionalDate {
    std::optional<Date> wrappedValue;

    static IntEncodedOptionalDate decode(Decoder& decoder);
    static IntEncodedOptionalDate decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const;
};

}  // namespace nvk
