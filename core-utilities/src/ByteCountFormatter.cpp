#include "nvk/ByteCountFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace nvk {

namespace {

constexpr std::array<const char*, 9> kUnitNames{"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

bool allowed(ByteCountFormatter::Units units, std::size_t unit) {
    if (units == ByteCountFormatter::useDefault) return true;
    if (unit >= 8) return (units & ByteCountFormatter::useYBOrHigher) != 0;
    return (units & (1u << unit)) != 0;
}

int fractionDigits(std::size_t unit) {
    if (unit <= 1) return 0;
    if (unit == 2) return 1;
    return 2;
}

std::optional<std::string> formatNumber(double value, int maxFraction) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                               .precision(icu::number::Precision::maxFraction(maxFraction))
                               .roundingMode(UNUM_ROUND_HALFUP);
    const auto formatted = formatter.formatDouble(value, status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString unicode = formatted.toString(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    unicode.toUTF8String(text);
    return text;
}

}  // namespace

std::string ByteCountFormatter::string(std::int64_t byteCount) const {
    const bool decimalStyle = countStyle == CountStyle::file || countStyle == CountStyle::decimal;
    const double base = decimalStyle ? 1000.0 : 1024.0;

    std::size_t smallest = 0;
    while (smallest < kUnitNames.size() - 1 && !allowed(allowedUnits, smallest)) ++smallest;

    if (byteCount == 0) {
        const std::size_t unit = allowedUnits == useDefault ? 1 : smallest;
        return std::string("Zero ") + kUnitNames[unit];
    }

    const double magnitude = std::fabs(static_cast<double>(byteCount));
    std::size_t unit = smallest;
    for (std::size_t candidate = smallest + 1; candidate < kUnitNames.size(); ++candidate) {
        if (allowed(allowedUnits, candidate) && magnitude >= std::pow(base, static_cast<double>(candidate))) {
            unit = candidate;
        }
    }
    double value = static_cast<double>(byteCount) / std::pow(base, static_cast<double>(unit));
    // A value that rounds up to a whole next unit is shown in that unit.
    const double scale = std::pow(10.0, fractionDigits(unit));
    if (std::floor(std::fabs(value) * scale + 0.5) / scale >= base) {
        for (std::size_t next = unit + 1; next < kUnitNames.size(); ++next) {
            if (!allowed(allowedUnits, next)) continue;
            value = static_cast<double>(byteCount) / std::pow(base, static_cast<double>(next));
            unit = next;
            break;
        }
    }

    const auto number = formatNumber(value, fractionDigits(unit));
    if (!number) return {};
    if (unit == 0) return *number + (std::llabs(byteCount) == 1 ? " byte" : " bytes");
    return *number + " " + kUnitNames[unit];
}

std::string formattedByteCount(std::int64_t byteCount, ByteCountFormatter::CountStyle countStyle,
                               ByteCountFormatter::Units allowedUnits) {
    ByteCountFormatter formatter;
    formatter.countStyle = countStyle;
    formatter.allowedUnits = allowedUnits;
    std::string text = formatter.string(byteCount);
    if (text.empty()) return std::to_string(byteCount);
    return text;
}

}  // namespace nvk
