#pragma once
// Presentation helpers for dates (std::chrono::system_clock time points):
//
//   relativeDescription - for a date on the same calendar day as the
//     reference date, or on the day before, the relative formatter's text
//     with named style ("10 minutes ago", "yesterday", "now"); for any
//     other day the abbreviated date without time ("Jan 5, 2024"). Texts
//     follow the ICU default locale; days are counted in the calendar
//     given, or the current one (default locale and time zone).
//   millisecondsSince1970 - whole milliseconds since the Unix epoch,
//     truncated toward zero and saturated to the signed 64-bit range.
//
// The formatter shared by calls without a calendar is made once, on first
// use, thread-safely; calls with a calendar make their own. Safe from any
// thread.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace nvk {

// Which calendar days are counted in: a calendar system identifier (ICU
// names: "gregorian", "japanese", ...) and a time zone (IANA id; empty for
// the current one).
struct FormattingCalendar {
    std::string identifier = "gregorian";
    std::string timeZoneID;
};

using SystemDate = std::chrono::system_clock::time_point;

std::string relativeDescription(SystemDate date, SystemDate relativeTo,
                                const std::optional<FormattingCalendar>& calendar = std::nullopt);

template <class Duration>
std::int64_t millisecondsSince1970(std::chrono::time_point<std::chrono::system_clock, Duration> date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    const double milliseconds = seconds * 1000.0;
    constexpr double kBound = 9223372036854775808.0;  // 2^63
    if (milliseconds >= kBound) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -kBound) return std::numeric_limits<std::int64_t>::min();
    if (std::isnan(milliseconds)) return 0;
    return static_cast<std::int64_t>(milliseconds);
}

}  // namespace nvk
