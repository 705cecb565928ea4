#include "nvk/ByteCountFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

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

// Locales that write a positive number below 1000 in ASCII digits with a
// full stop before the fraction and no grouping, as ICU formats it there.
bool writesPlainNumbers(const icu::Locale& locale) {
    static constexpr std::array<std::string_view, 5> kNames{"", "root", "en", "en_US", "en_US_POSIX"};
    const std::string_view name = locale.getName();
    for (const auto plain : kNames) {
        if (name == plain) return true;
    }
    return false;
}

// value with at most maxFraction fraction digits, rounded half up from its
// shortest decimal form (as ICU rounds) and without trailing zeros; none
// outside 0 < value < 1000 after rounding. Writing it here spares a program
// that shows byte counts ICU's number data (over 1 MB of resident pages).
std::optional<std::string> plainNumber(double value, int maxFraction) {
    if (!(value > 0 && value < 1000) || maxFraction < 0 || maxFraction > 3) return std::nullopt;
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return std::nullopt;
    std::string digits(shortest, written.ptr);
    auto point = digits.find('.');
    if (point == std::string::npos) {
        point = digits.size();
        digits += '.';
    }
    digits.append(static_cast<std::size_t>(maxFraction) + 1, '0');
    const bool roundUp = digits[point + 1 + static_cast<std::size_t>(maxFraction)] >= '5';
    digits.resize(point + 1 + static_cast<std::size_t>(maxFraction));
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '.') continue;
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) digits.insert(digits.begin(), '1');
        }
    }
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    // 1000 and up would take the locale's grouping.
    if (digits.find('.') == std::string::npos ? digits.size() > 3 : digits.find('.') > 3) return std::nullopt;
    return digits;
}

// The formatted number as UTF-8; none where ICU failed.
std::optional<std::string> utf8Of(const icu::number::FormattedNumber& formatted, UErrorCode& status) {
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString unicode = formatted.toString(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    unicode.toUTF8String(text);
    return text;
}

std::optional<std::string> formatNumber(double value, int maxFraction) {
    if (writesPlainNumbers(icu::Locale::getDefault())) {
        if (auto plain = plainNumber(value, maxFraction)) return plain;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                               .precision(icu::number::Precision::maxFraction(maxFraction))
                               .roundingMode(UNUM_ROUND_HALFUP);
    return utf8Of(formatter.formatDouble(value, status), status);
}

// count exactly (a double holds whole numbers only up to 2^53), in the
// locale's number format.
std::optional<std::string> formatInteger(std::int64_t count) {
    if (count > 0 && count < 1000 && writesPlainNumbers(icu::Locale::getDefault())) return std::to_string(count);
    UErrorCode status = U_ZERO_ERROR;
    return utf8Of(icu::number::NumberFormatter::withLocale(icu::Locale::getDefault()).formatInt(count, status), status);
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

    if (unit == 0) {
        const auto count = formatInteger(byteCount);
        if (!count) return {};
        return *count + (byteCount == 1 || byteCount == -1 ? " byte" : " bytes");
    }
    const auto number = formatNumber(value, fractionDigits(unit));
    if (!number) return {};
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
