#pragma once
// A base-10 number: sign, up to 38 significant digits and a power-of-ten
// exponent, compared by value (12.50 equals 12.5). Parsing and printing use
// "." and never depend on the locale. A plain value.
//
// The range is the platform decimal's: a significand of at most 38 digits
// times 10^e with e from -128 to 127. The smallest nonzero magnitude is
// therefore 1e-128 and the largest 38 nines followed by 127 zeros, so
// description() is never longer than 166 bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class Decimal {
public:
    static constexpr std::size_t kMaxDigits = 38;
    static constexpr std::int64_t kMinExponent = -128;
    static constexpr std::int64_t kMaxExponent = 127;

    Decimal() = default;  // zero

    // A leading number: optional sign, digits with an optional "." and
    // fraction, optional exponent ("e" or "E"); what follows it is ignored
    // ("12abc" is 12). Significant digits beyond 38 are cut. Every digit of
    // the exponent counts, however many there are ("1e0000000000001" is
    // 10). None when no digit leads, or when the value has a digit below
    // 10^-128 or is too large for 38 digits times 10^127 (zero always
    // fits).
    static std::optional<Decimal> parse(std::string_view text);

    // Plain digits, "-" when negative, "." before a fraction; no exponent,
    // no grouping ("12.5", "-0.001", "1200").
    std::string description() const;

    bool isZero() const noexcept { return digits_.empty(); }
    std::size_t hashValue() const noexcept;
    friend bool operator==(const Decimal&, const Decimal&) = default;

private:
    // Normalised: no leading or trailing zeros in digits_; zero is empty
    // digits, positive, exponent 0.
    bool negative_ = false;
    std::string digits_;
    std::int64_t exponent_ = 0;
};

}  // namespace nvk

// Agrees with ==: equal values (12.50 and 12.5) hash alike.
template <>
struct std::hash<nvk::Decimal> {
    std::size_t operator()(const nvk::Decimal& value) const noexcept { return value.hashValue(); }
};
