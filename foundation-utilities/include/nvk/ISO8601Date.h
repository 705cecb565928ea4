#pragma once
// A date that codes as ISO 8601 text, for model fields whose wire form is
// "2024-01-02T03:04:05.678Z".
//
// Decoding takes what the decoder's own date strategy reads first (a number
// under the default strategy); otherwise a string in the ISO 8601 form with
// fractional seconds, then without; anything else is dataCorrupted
// "Invalid ISO8601 date: <text>; parse error: <why>". Encoding writes the
// date in UTC with milliseconds, whatever the encoder's date strategy.
// Decoding keeps what encoding can write: the date truncated to its
// millisecond, so that a decoded date encodes and decodes again unchanged,
// and a date outside the years 0 to 9999 (which has no text) is refused as
// dataCorrupted "Date is outside the years an ISO 8601 date string can
// hold."
// Compares and hashes as its date. A plain value.

#include "nvk/Codable.h"

#include <cstddef>
#include <functional>

namespace nvk {

struct ISO8601Date {
    Date wrappedValue;

    ISO8601Date() = default;
    explicit ISO8601Date(Date date) : wrappedValue(date) {}

    static ISO8601Date decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const ISO8601Date&, const ISO8601Date&) = default;
    friend auto operator<=>(const ISO8601Date&, const ISO8601Date&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::ISO8601Date> {
    std::size_t operator()(const nvk::ISO8601Date& date) const noexcept {
        return std::hash<nvk::Date::rep>{}(date.wrappedValue.time_since_epoch().count());
    }
};
