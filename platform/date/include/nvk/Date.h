#pragma once
// The platform's Date: a point in time as seconds since
// 1970-01-01T00:00:00Z in a double, as the platform keeps it (it counts from
// 2001; the span is the same). Every finite count is a date, so the years 1
// to 9999 and far beyond are held and compared to the double's precision
// (tens of microseconds at the year 9999). A system-clock reading converts
// to a Date implicitly. The way back into an integer time point (the
// nanosecond system clock reaches only the years 1677 to 2262) goes through
// timePointIfRepresentable, which refuses what does not fit instead of
// wrapping; every conversion of a Date into integers uses it.

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ratio>
#include <type_traits>

namespace nvk {

using Date = std::chrono::sys_time<std::chrono::duration<double>>;

inline double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

// The date `seconds` after 1970, or nothing for a count that is not finite.
inline std::optional<Date> dateIfFinite(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date(std::chrono::duration<double>(seconds));
}

enum class DateRounding { down, towardZero, nearest };

// `date` in whole ticks of Duration, rounded as asked; nothing when the
// date is not finite or the tick count is outside Duration's range.
template <class Duration>
std::optional<std::chrono::sys_time<Duration>> timePointIfRepresentable(Date date,
                                                                        DateRounding rounding = DateRounding::down) {
    using Rep = typename Duration::rep;
    static_assert(std::is_integral_v<Rep> && std::is_signed_v<Rep>);
    const double exact = std::chrono::duration<double, typename Duration::period>(date.time_since_epoch()).count();
    double ticks = exact;
    switch (rounding) {
        case DateRounding::down: ticks = std::floor(exact); break;
        case DateRounding::towardZero: ticks = std::trunc(exact); break;
        case DateRounding::nearest: ticks = std::round(exact); break;
    }
    // Both limits are powers of two, exact as doubles; the maximum is one
    // below the upper one.
    constexpr double kLowest = static_cast<double>(std::numeric_limits<Rep>::min());
    if (!std::isfinite(ticks) || ticks < kLowest || ticks >= -kLowest) return std::nullopt;
    return std::chrono::sys_time<Duration>(Duration(static_cast<Rep>(ticks)));
}

// An integer time point in finer ticks (seconds or milliseconds into the
// nanosecond system clock), or nothing when the product overflows; coarser
// ticks truncate toward zero as duration_cast does.
template <class Duration, class FromDuration>
std::optional<std::chrono::sys_time<Duration>> timePointIfRepresentable(std::chrono::sys_time<FromDuration> point) {
    static_assert(std::is_integral_v<typename Duration::rep> && std::is_integral_v<typename FromDuration::rep>);
    using Ratio = std::ratio_divide<typename FromDuration::period, typename Duration::period>;
    typename Duration::rep ticks{};
    if constexpr (Ratio::den == 1) {
        if (__builtin_mul_overflow(point.time_since_epoch().count(), Ratio::num, &ticks)) return std::nullopt;
    } else {
        const auto converted = std::chrono::duration_cast<Duration>(point.time_since_epoch()).count();
        if (__builtin_add_overflow(converted, 0, &ticks)) return std::nullopt;
    }
    return std::chrono::sys_time<Duration>(Duration(ticks));
}

}  // namespace nvk
