#pragma once
// A base-10 number: sign, up to 38 significant digits and a power-of-ten
// exponent, compared by value (12.50 equals 12.5). Parsing and printing use
// "." and never depend on the locale. A plain value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class Decimal {
public:
    static constexpr std::size_t kMaxDigits = 38;

    Decimal() = default;  // zero

    // A leading number: optional sign, digits with an optional "." and
    // fraction, optional exponent ("e" or "E"); what follows it is ignored
    // ("12abc" is 12). None when no digit leads. Digits beyond 38 are cut.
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
