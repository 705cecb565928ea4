#pragma once
// A signed span of time with attosecond resolution: whole seconds plus an
// attosecond part in [0, 10^18) (the attosecond part of a negative duration
// is also non-negative, so -0.5 s is {-1 s, 5e17 as}). The same shape as
// the language duration the system was written against, so its extreme
// values (Duration::largest(), Duration::smallest()) are exact.
//
// A plain value: cheap to copy, comparable, safe to share across threads.
// Arithmetic is exact on a 128-bit attosecond count and wraps only outside
// the representable range of +/- 2^63 seconds, which callers never reach.

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

namespace nvk {

// 128-bit attosecond counts; the extension keyword keeps -Wpedantic quiet.
__extension__ typedef __int128 Int128;

class Duration {
public:
    constexpr Duration() = default;
    // From components; attoseconds may be any value and is normalised.
    static constexpr Duration fromComponents(std::int64_t seconds, std::int64_t attoseconds) {
        return fromAttoseconds(static_cast<Int128>(seconds) * kAttoPerSecond + attoseconds);
    }
    static constexpr Duration fromAttoseconds(Int128 attoseconds) {
        Duration d;
        d.attos_ = attoseconds;
        return d;
    }

    static constexpr Duration zero() { return {}; }
    template <std::integral Int>
    static constexpr Duration seconds(Int s) { return fromComponents(static_cast<std::int64_t>(s), 0); }
    // Nearest attosecond to s seconds; non-finite input saturates (NaN gives zero).
    static Duration seconds(double s);
    static constexpr Duration milliseconds(std::int64_t ms) { return fromAttoseconds(static_cast<Int128>(ms) * 1'000'000'000'000'000); }
    static constexpr Duration microseconds(std::int64_t us) { return fromAttoseconds(static_cast<Int128>(us) * 1'000'000'000'000); }
    static constexpr Duration nanoseconds(std::int64_t ns) { return fromAttoseconds(static_cast<Int128>(ns) * 1'000'000'000); }
    template <class Rep, class Period>
    static constexpr Duration fromChrono(std::chrono::duration<Rep, Period> d) {
        return nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }

    // Exactly 2^63 - 1 whole seconds and no attoseconds.
    static constexpr Duration largest() { return seconds(std::numeric_limits<std::int64_t>::max()); }
    // Exactly -2^63 whole seconds.
    static constexpr Duration smallest() { return seconds(std::numeric_limits<std::int64_t>::min()); }

    // The duration of `count` minutes: count * 60 computed in the caller's
    // integer type (which must not overflow), taken as whole seconds.
    template <std::integral Int>
    static constexpr Duration minutes(Int count) {
        return seconds(static_cast<std::int64_t>(static_cast<Int>(count * 60)));
    }
    // x * 60 seconds, (x * 60) * 60, ((x * 60) * 60) * 24 in double precision.
    static Duration minutes(double x);
    static Duration hours(double x);
    static Duration days(double x);

    // Whole seconds, rounded toward negative infinity.
    constexpr std::int64_t wholeSeconds() const {
        Int128 s = attos_ / kAttoPerSecond;
        if (attos_ % kAttoPerSecond < 0) --s;
        return static_cast<std::int64_t>(s);
    }
    // The attosecond part in [0, 10^18).
    constexpr std::int64_t attoseconds() const {
        Int128 r = attos_ % kAttoPerSecond;
        if (r < 0) r += kAttoPerSecond;
        return static_cast<std::int64_t>(r);
    }
    constexpr Int128 totalAttoseconds() const { return attos_; }

    // Seconds as a double, saturated to +/- the largest finite double at
    // largest()/smallest() and beyond.
    double timeInterval() const;
    // Whole minutes, truncated toward zero: the seconds part as the
    // duration's own components have it (truncated toward zero, so -119.5 s
    // counts 119 seconds, not 120) divided by 60.
    constexpr std::int64_t wholeMinutes() const { return static_cast<std::int64_t>(attos_ / kAttoPerSecond / 60); }
    // Whole milliseconds, truncated toward zero, saturated to the int64 range.
    std::int64_t milliseconds() const;
    // Nanoseconds, truncated toward zero, saturated; for handing to OS timers.
    std::chrono::nanoseconds toChrono() const;

    // "1.5 seconds" style text for diagnostics.
    std::string description() const;

    friend constexpr Duration operator+(Duration a, Duration b) { return fromAttoseconds(a.attos_ + b.attos_); }
    friend constexpr Duration operator-(Duration a, Duration b) { return fromAttoseconds(a.attos_ - b.attos_); }
    friend constexpr Duration operator-(Duration a) { return fromAttoseconds(-a.attos_); }
    friend constexpr Duration operator*(Duration a, std::int64_t k) { return fromAttoseconds(a.attos_ * k); }
    friend constexpr Duration operator*(std::int64_t k, Duration a) { return a * k; }
    friend constexpr Duration operator/(Duration a, std::int64_t k) { return fromAttoseconds(a.attos_ / k); }
    constexpr Duration& operator+=(Duration b) { attos_ += b.attos_; return *this; }
    constexpr Duration& operator-=(Duration b) { attos_ -= b.attos_; return *this; }
    friend constexpr bool operator==(Duration a, Duration b) = default;
    friend constexpr std::strong_ordering operator<=>(Duration a, Duration b) {
        return a.attos_ < b.attos_ ? std::strong_ordering::less
             : a.attos_ > b.attos_ ? std::strong_ordering::greater
                                   : std::strong_ordering::equal;
    }

    static constexpr Int128 kAttoPerSecond = 1'000'000'000'000'000'000;

private:
    Int128 attos_ = 0;
};

}  // namespace nvk
