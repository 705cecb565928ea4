/*
 * Converts millisecond counts to and from text and JSON, and from seconds. Bad input is handled
 * differently by route: fromString returns no value, from_json throws, and milliseconds() clamps
 * to the 64-bit range. A radix outside 2 to 36 aborts the process.
 */
#include "nvk/Milliseconds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include "nvk/JSON.h"

#include "nvk/CodingError.h"
#include "nvk/JSONInteger.h"

namespace nvk {

namespace detail {
void integerTrap(const char* what) {
    std::fprintf(stderr, "Fatal error: Milliseconds: %s\n", what);
    std::abort();
}
}  // namespace detail

namespace {

constexpr double kTwoTo63 = 0x1p63;

std::int64_t saturatingTruncation(double m) noexcept {
    if (std::isnan(m)) return 0;
    // 2^63 is exact as a double but one above the largest int64, so equality must clamp too. -2^63
    // is itself a valid int64, so the lower test is strict.
    if (m >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (m < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(m);
}

int digitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every permitted radix, so the caller's digit >= radix test rejects it.
    return 99;
}

}  // namespace

std::optional<Milliseconds> Milliseconds::fromString(std::string_view text, int radix) {
    if (radix < 2 || radix > 36) detail::integerTrap("radix must be in 2...36");
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as a negative number so that min() parses.
    std::int64_t accumulated = 0;
    // With radix 10, "42" goes 0, -4, -42 and is negated at the end. Any character that is not a
    // digit of the radix, a space included, fails the whole text.
    for (char c : text) {
        const int digit = digitValue(c);
        if (digit >= radix) return std::nullopt;
        if (__builtin_mul_overflow(accumulated, std::int64_t{radix}, &accumulated) ||
            __builtin_sub_overflow(accumulated, std::int64_t{digit}, &accumulated)) {
            return std::nullopt;
        }
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign ends here: it accumulates to min(), whose
        // negation does not fit.
        if (accumulated == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        accumulated = -accumulated;
    }
    return Milliseconds(accumulated);
}

std::string Milliseconds::description() const { return fmt::format("{}", value); }

std::string Milliseconds::debugDescription() const { return fmt::format("{}ms", value); }

void to_json(nlohmann::json& json, const Milliseconds& milliseconds) { json = milliseconds.value; }

void from_json(const nlohmann::json& json, Milliseconds& milliseconds) {
    JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
    const auto decoded = jsonInteger<std::int64_t>(json, failure);
    // Each failure becomes a type mismatch, whatever reason jsonInteger reports.
    if (!decoded) {
        throw DecodingError::typeMismatch(
            "Int64", {{}, fmt::format("Expected a signed 64-bit integer but found {}", json.dump()), nullptr});
    }
    milliseconds = Milliseconds(*decoded);
}

// The fraction is cut toward zero: 0.0015 seconds gives 1, and NaN gives 0.
std::int64_t milliseconds(TimeInterval seconds) noexcept { return saturatingTruncation(seconds * 1000); }

}  // namespace nvk
