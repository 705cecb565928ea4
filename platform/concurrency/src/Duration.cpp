/*
 * Converts between a 128-bit attosecond count and doubles, 64-bit integers, chrono values and
 * text. Values outside the target's range saturate instead of overflowing. The factories for
 * larger units scale to seconds first and share one conversion.
 */
#include "nvk/Duration.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace nvk {

namespace {
constexpr double kAttoPerSecondD = 1e18;

Duration fromSecondsDouble(double s) {
    if (std::isnan(s)) return Duration::zero();
    // Beyond +/- 2^63 seconds the value cannot be represented; saturate.
    if (s >= 9.2233720368547758e18) return Duration::largest();
    if (s <= -9.2233720368547758e18) return Duration::smallest();
    // floor() keeps the fraction non-negative for negative input too: -1.25 becomes whole -2 and
    // fraction 0.75, so 7.5 * 10^17 attoseconds.
    double whole = std::floor(s);
    double fraction = s - whole;
    auto attos = static_cast<std::int64_t>(std::llround(fraction * kAttoPerSecondD));
    return Duration::fromComponents(static_cast<std::int64_t>(whole), attos);
}
}  // namespace

Duration Duration::seconds(double s) { return fromSecondsDouble(s); }
Duration Duration::minutes(double x) { return fromSecondsDouble(x * 60); }
Duration Duration::hours(double x) { return fromSecondsDouble((x * 60) * 60); }
Duration Duration::days(double x) { return fromSecondsDouble(((x * 60) * 60) * 24); }

double Duration::timeInterval() const {
    // The saturated ends map to the largest finite doubles, not to infinity.
    if (*this <= smallest()) return -std::numeric_limits<double>::max();
    if (*this >= largest()) return std::numeric_limits<double>::max();
    return static_cast<double>(wholeSeconds()) + static_cast<double>(attoseconds()) * 1e-18;
}

std::int64_t Duration::milliseconds() const {
    // A millisecond is 10^15 attoseconds. Integer division drops the rest towards zero: 1.9 ms
    // gives 1 and -1.9 ms gives -1.
    Int128 ms = attos_ / 1'000'000'000'000'000;
    if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (ms < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

std::chrono::nanoseconds Duration::toChrono() const {
    // 64-bit nanoseconds reach only about 292 years, so longer durations clamp here.
    Int128 ns = attos_ / 1'000'000'000;
    if (ns > std::numeric_limits<std::int64_t>::max()) return std::chrono::nanoseconds::max();
    if (ns < std::numeric_limits<std::int64_t>::min()) return std::chrono::nanoseconds::min();
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::string Duration::description() const {
    char buffer[64];
    // Nine significant digits without trailing zeros: 1.5 s prints as "1.5 seconds".
    std::snprintf(buffer, sizeof buffer, "%.9g seconds", timeInterval());
    return buffer;
}

}  // namespace nvk
