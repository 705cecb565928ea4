#pragma once
// The platform's ISO 8601 date formatter in its internet date-and-time
// form: "2024-01-02T03:04:05Z", with fractionalSeconds
// "2024-01-02T03:04:05.678Z". Dates are written in UTC, fractions as
// milliseconds (truncated). Reading takes "Z" or an offset ("+01:00" or
// "+0100"); with fractionalSeconds a fraction of 1 to 9 digits is
// required, without it none is allowed. The form has four year digits:
// a date outside the years 0 to 9999 has no text. A date is the double
// nearest the written time, and the double nearest a millisecond is written
// as that millisecond, so text with milliseconds reads and writes back the
// same. A plain value; safe from any thread.

#include "nvk/Decoder.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct ISO8601DateFormatter {
    bool fractionalSeconds = false;

    std::optional<std::string> string(Date date) const;
    std::optional<Date> date(std::string_view text) const;
};

}  // namespace nvk
