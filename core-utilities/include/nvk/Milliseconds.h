#pragma once
// Milliseconds: a whole count of milliseconds in a signed 64-bit integer,
// for timestamps and durations that travel as whole milliseconds. It
// behaves like std::int64_t applied to `value`: arithmetic that overflows,
// division or remainder by zero and out-of-range checked conversions are
// programmer errors and abort the process (as a trapping integer would);
// the ...ReportingOverflow, clamping and truncating forms never fail.
// Shifts are "smart": an over-wide shift gives 0 (or -1 for a negative
// value shifted right) and a negative count shifts the other way.
//
// JSON form: a bare integer number.
//
// The saturating conversions from time intervals and std::chrono durations
// to whole milliseconds live here too; an nvk::Duration converts with its
// own Duration::milliseconds().

#include <bit>
#include <chrono>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "nvk/Duration.h"

namespace nvk {

// Seconds as a double.
using TimeInterval = double;

namespace detail {
[[noreturn]] void integerTrap(const char* what);
}

struct Milliseconds {
    std::int64_t value = 0;

    template <class R>
    struct ReportingOverflow {
        R partialValue;
        bool overflow;
    };
    struct FullWidth {
        std::int64_t high;
        std::uint64_t low;
    };
    template <class R>
    struct QuotientAndRemainder {
        R quotient;
        R remainder;
    };

    constexpr Milliseconds() noexcept = default;
    // Exact conversion from any integer; a value outside the range traps.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    constexpr Milliseconds(I v) : value(checkedFrom(v)) {}  // NOLINT: integer literals convert
    // Truncating conversion from a floating-point number; NaN, infinities and
    // values outside the range trap.
    template <std::floating_point F>
    constexpr explicit Milliseconds(F v) {
        if (!(v >= -0x1p63 && v < 0x1p63)) detail::integerTrap("floating-point value out of range");
        value = static_cast<std::int64_t>(v);
    }

    static constexpr Milliseconds min() noexcept { return fromValue(std::numeric_limits<std::int64_t>::min()); }
    static constexpr Milliseconds max() noexcept { return fromValue(std::numeric_limits<std::int64_t>::max()); }
    static constexpr int bitWidth = 64;

    // The value when v is exactly representable, else nullopt.
    template <std::integral I>
    static constexpr std::optional<Milliseconds> exactly(I v) noexcept {
        if (!std::in_range<std::int64_t>(v)) return std::nullopt;
        return fromValue(static_cast<std::int64_t>(v));
    }
    template <std::floating_point F>
    static constexpr std::optional<Milliseconds> exactly(F v) noexcept {
        if (!(v >= -0x1p63 && v < 0x1p63)) return std::nullopt;
        const auto i = static_cast<std::int64_t>(v);
        if (static_cast<F>(i) != v) return std::nullopt;
        return fromValue(i);
    }
    // The nearest representable value.
    template <std::integral I>
    static constexpr Milliseconds clamping(I v) noexcept {
        if (std::cmp_less(v, std::numeric_limits<std::int64_t>::min())) return min();
        if (std::cmp_greater(v, std::numeric_limits<std::int64_t>::max())) return max();
        return fromValue(static_cast<std::int64_t>(v));
    }
    // The low 64 bits of v, two's complement.
    template <std::integral I>
    static constexpr Milliseconds truncatingIfNeeded(I v) noexcept {
        return fromValue(static_cast<std::int64_t>(static_cast<std::uint64_t>(v)));
    }

    // Parses an optional "+" or "-" followed by one or more digits of the
    // radix (2...36; another radix traps) whose value fits; anything else is
    // nullopt.
    static std::optional<Milliseconds> fromString(std::string_view text, int radix = 10);

    // "-5"; debugDescription: "-5ms".
    std::string description() const;
    std::string debugDescription() const;

    // Exactly value milliseconds (128-bit attoseconds: never overflows).
    constexpr Duration duration() const noexcept { return Duration::milliseconds(value); }
    constexpr TimeInterval timeInterval() const noexcept { return static_cast<double>(value) / 1000; }

    // |value| as an unsigned integer (defined for min() too).
    constexpr std::uint64_t magnitude() const noexcept {
        return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    }
    constexpr int signum() const noexcept { return (value > 0) - (value < 0); }
    constexpr int nonzeroBitCount() const noexcept { return std::popcount(bits()); }
    constexpr int leadingZeroBitCount() const noexcept { return std::countl_zero(bits()); }
    constexpr int trailingZeroBitCount() const noexcept { return std::countr_zero(bits()); }
    constexpr Milliseconds byteSwapped() const noexcept {
        std::uint64_t b = bits(), r = 0;
        for (int i = 0; i < 8; ++i, b >>= 8) r = (r << 8) | (b & 0xff);
        return truncatingIfNeeded(r);
    }
    constexpr Milliseconds bigEndian() const noexcept {
        if constexpr (std::endian::native == std::endian::big) return *this;
        return byteSwapped();
    }
    constexpr Milliseconds littleEndian() const noexcept {
        if constexpr (std::endian::native == std::endian::little) return *this;
        return byteSwapped();
    }

    constexpr ReportingOverflow<Milliseconds> addingReportingOverflow(Milliseconds o) const noexcept {
        std::int64_t r;
        const bool overflow = __builtin_add_overflow(value, o.value, &r);
        return {fromValue(r), overflow};
    }
    constexpr ReportingOverflow<Milliseconds> subtractingReportingOverflow(Milliseconds o) const noexcept {
        std::int64_t r;
        const bool overflow = __builtin_sub_overflow(value, o.value, &r);
        return {fromValue(r), overflow};
    }
    constexpr ReportingOverflow<Milliseconds> multipliedReportingOverflow(Milliseconds o) const noexcept {
        std::int64_t r;
        const bool overflow = __builtin_mul_overflow(value, o.value, &r);
        return {fromValue(r), overflow};
    }
    // Division by zero reports overflow with the receiver; min() / -1
    // reports overflow with min().
    constexpr ReportingOverflow<Milliseconds> dividedReportingOverflow(Milliseconds o) const noexcept {
        if (o.value == 0) return {*this, true};
        if (o.value == -1 && value == min().value) return {*this, true};
        return {fromValue(value / o.value), false};
    }
    constexpr ReportingOverflow<Milliseconds> remainderReportingOverflow(Milliseconds o) const noexcept {
        if (o.value == 0) return {*this, true};
        if (o.value == -1 && value == min().value) return {fromValue(0), true};
        return {fromValue(value % o.value), false};
    }
    constexpr FullWidth multipliedFullWidth(Milliseconds o) const noexcept {
        __extension__ using I128 = __int128;
        const I128 p = I128(value) * o.value;
        return {static_cast<std::int64_t>(p >> 64), static_cast<std::uint64_t>(p)};
    }
    // (high, low) / receiver; a zero divisor or a quotient out of range traps.
    constexpr QuotientAndRemainder<Milliseconds> dividingFullWidth(FullWidth dividend) const {
        __extension__ using I128 = __int128;
        if (value == 0) detail::integerTrap("division by zero");
        const I128 n = (I128(dividend.high) << 64) | I128(dividend.low);
        const I128 q = n / value;
        if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max())
            detail::integerTrap("quotient out of range");
        return {fromValue(static_cast<std::int64_t>(q)), fromValue(static_cast<std::int64_t>(n % value))};
    }
    constexpr QuotientAndRemainder<Milliseconds> quotientAndRemainder(Milliseconds divisor) const {
        return {*this / divisor, *this % divisor};
    }
    constexpr bool isMultiple(Milliseconds other) const noexcept {
        if (other.value == 0) return value == 0;
        if (other.value == -1) return true;
        return value % other.value == 0;
    }

    // Strideable: the stride is a signed word-size integer.
    constexpr std::ptrdiff_t distance(Milliseconds to) const { return static_cast<std::ptrdiff_t>((to - *this).value); }
    constexpr Milliseconds advanced(std::ptrdiff_t by) const { return *this + Milliseconds(by); }

    friend constexpr bool operator==(Milliseconds, Milliseconds) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(Milliseconds, Milliseconds) noexcept = default;

    friend constexpr Milliseconds operator+(Milliseconds a, Milliseconds b) { return a.checked(a.addingReportingOverflow(b), "addition overflow"); }
    friend constexpr Milliseconds operator-(Milliseconds a, Milliseconds b) { return a.checked(a.subtractingReportingOverflow(b), "subtraction overflow"); }
    friend constexpr Milliseconds operator*(Milliseconds a, Milliseconds b) { return a.checked(a.multipliedReportingOverflow(b), "multiplication overflow"); }
    friend constexpr Milliseconds operator/(Milliseconds a, Milliseconds b) {
        if (b.value == 0) detail::integerTrap("division by zero");
        return a.checked(a.dividedReportingOverflow(b), "division overflow");
    }
    friend constexpr Milliseconds operator%(Milliseconds a, Milliseconds b) {
        if (b.value == 0) detail::integerTrap("division by zero in remainder");
        return a.checked(a.remainderReportingOverflow(b), "remainder overflow");
    }
    constexpr Milliseconds operator-() const { return Milliseconds() - *this; }
    constexpr Milliseconds operator+() const noexcept { return *this; }
    constexpr Milliseconds operator~() const noexcept { return fromValue(~value); }
    friend constexpr Milliseconds operator&(Milliseconds a, Milliseconds b) noexcept { return fromValue(a.value & b.value); }
    friend constexpr Milliseconds operator|(Milliseconds a, Milliseconds b) noexcept { return fromValue(a.value | b.value); }
    friend constexpr Milliseconds operator^(Milliseconds a, Milliseconds b) noexcept { return fromValue(a.value ^ b.value); }

    // Smart shifts.
    friend constexpr Milliseconds operator<<(Milliseconds a, std::int64_t n) noexcept {
        if (n < 0) return a >> negatedCount(n);
        if (n >= 64) return fromValue(0);
        return fromValue(static_cast<std::int64_t>(a.bits() << n));
    }
    friend constexpr Milliseconds operator>>(Milliseconds a, std::int64_t n) noexcept {
        if (n < 0) return a << negatedCount(n);
        if (n >= 64) return fromValue(a.value < 0 ? -1 : 0);
        return fromValue(a.value >> n);  // arithmetic shift (C++20)
    }
    // Shifts by n modulo 64.
    constexpr Milliseconds maskingShiftLeft(std::int64_t n) const noexcept {
        return fromValue(static_cast<std::int64_t>(bits() << (n & 63)));
    }
    constexpr Milliseconds maskingShiftRight(std::int64_t n) const noexcept { return fromValue(value >> (n & 63)); }

    constexpr Milliseconds& operator+=(Milliseconds o) { return *this = *this + o; }
    constexpr Milliseconds& operator-=(Milliseconds o) { return *this = *this - o; }
    constexpr Milliseconds& operator*=(Milliseconds o) { return *this = *this * o; }
    constexpr Milliseconds& operator/=(Milliseconds o) { return *this = *this / o; }
    constexpr Milliseconds& operator%=(Milliseconds o) { return *this = *this % o; }
    constexpr Milliseconds& operator&=(Milliseconds o) noexcept { return *this = *this & o; }
    constexpr Milliseconds& operator|=(Milliseconds o) noexcept { return *this = *this | o; }
    constexpr Milliseconds& operator^=(Milliseconds o) noexcept { return *this = *this ^ o; }
    constexpr Milliseconds& operator<<=(std::int64_t n) noexcept { return *this = *this << n; }
    constexpr Milliseconds& operator>>=(std::int64_t n) noexcept { return *this = *this >> n; }

private:
    static constexpr Milliseconds fromValue(std::int64_t v) noexcept {
        Milliseconds m;
        m.value = v;
        return m;
    }
    template <std::integral I>
    static constexpr std::int64_t checkedFrom(I v) {
        if (!std::in_range<std::int64_t>(v)) detail::integerTrap("integer value out of range");
        return static_cast<std::int64_t>(v);
    }
    static constexpr std::int64_t negatedCount(std::int64_t n) noexcept {
        return n == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -n;
    }
    constexpr std::uint64_t bits() const noexcept { return static_cast<std::uint64_t>(value); }
    constexpr Milliseconds checked(ReportingOverflow<Milliseconds> r, const char* what) const {
        if (r.overflow) detail::integerTrap(what);
        return r.partialValue;
    }
};

void to_json(nlohmann::json& json, const Milliseconds& milliseconds);
// Accepts an integer, or a floating-point number with an exact integer
// value, in the signed 64-bit range; anything else throws a
// DecodingError::typeMismatch (NSCocoaErrorDomain 4864).
void from_json(const nlohmann::json& json, Milliseconds& milliseconds);

// Whole milliseconds of a time interval in seconds, saturating; NaN gives 0.
std::int64_t milliseconds(TimeInterval seconds) noexcept;

// Whole milliseconds of a std::chrono duration, saturating, truncated
// toward zero.
template <class Rep, class Period>
std::int64_t milliseconds(std::chrono::duration<Rep, Period> d) noexcept {
    if constexpr (std::is_floating_point_v<Rep>) {
        return milliseconds(static_cast<TimeInterval>(
            std::chrono::duration_cast<std::chrono::duration<double>>(d).count()));
    } else {
        __extension__ using I128 = __int128;
        constexpr I128 num = Period::num;
        constexpr I128 den = Period::den;
        const I128 ms = I128(d.count()) * num * 1000 / den;
        if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
        if (ms < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(ms);
    }
}

}  // namespace nvk

template <>
struct std::hash<nvk::Milliseconds> {
    std::size_t operator()(nvk::Milliseconds m) const noexcept { return std::hash<std::int64_t>{}(m.value); }
};

template <>
struct std::numeric_limits<nvk::Milliseconds> : std::numeric_limits<std::int64_t> {
    static constexpr nvk::Milliseconds min() noexcept { return nvk::Milliseconds::min(); }
    static constexpr nvk::Milliseconds lowest() noexcept { return nvk::Milliseconds::min(); }
    static constexpr nvk::Milliseconds max() noexcept { return nvk::Milliseconds::max(); }
};
