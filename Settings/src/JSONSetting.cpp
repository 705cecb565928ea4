/*
 * Supports settings kept as text: it turns a failure in flight into an error value, logs coding
 * failures, and converts dates to and from a decimal count of seconds since 1970. A date is
 * written through platformDoubleDescription() and read back by fromRawValue(), so the two must
 * agree on the number format.
 */
#include "nvk/JSONSetting.h"

#include "nvk/PersonalLogValue.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace nvk {

namespace detail {

// Call this only inside a catch handler: the bare throw rethrows the exception being handled, and
// with none active the program terminates. An exception derived from neither Error nor
// std::exception passes through to the caller.
ErrorPtr currentSettingError() {
    try {
        throw;
    } catch (const Error& error) {
        return error.clone();
    } catch (const std::exception& error) {
        return std::make_shared<Error>(std::string("NSCocoaErrorDomain"), 4864, error.what());
    }
}

void reportJSONSettingDecodingError(const std::string& typeName, const std::string& text, ErrorPtr error) {
    // A stored setting is the person's (a cached settings response holds a
    // birthday): it stays on this machine.
    settingsLog().error("Error decoding " + typeName + " JSON '" + personalLogValue(text) + "'",
                        {.error = std::move(error)});
}

void reportJSONSettingEncodingError(const std::string& typeName, const std::string& description, ErrorPtr error) {
    settingsLog().error("Error encoding " + typeName + " " + personalLogValue(description) + " in JSON string",
                        {.error = std::move(error)});
}

}  // namespace detail

std::string platformDoubleDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const double magnitude = std::fabs(value);
    char buffer[64];
    // Fixed notation covers magnitudes from 1e-4 up to but not including 2^53. Zero is exempt from
    // the lower bound and becomes "0.0"; 0.00005 becomes "5e-05".
    if (magnitude != 0 && (magnitude >= 9007199254740992.0 || magnitude < 1e-4)) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        std::string text(buffer, result.ptr);
        // Two exponent digits at least, with an explicit sign.
        auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        char sign = '+';
        if (exponent[0] == '-' || exponent[0] == '+') {
            sign = exponent[0];
            exponent.erase(0, 1);
        }
        if (exponent.size() < 2) exponent.insert(0, "0");
        return mantissa + "e" + sign + exponent;
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole number keeps a fraction, so 5 becomes "5.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

DateSetting::DateSetting(Date date) : secondsSince1970_(nvk::secondsSince1970(date)) {}

DateSetting::Date DateSetting::date() const { return Date(Date::duration(secondsSince1970_)); }

std::optional<DateSetting> DateSetting::fromRawValue(const std::string& rawValue) {
    if (rawValue.empty()) return std::nullopt;
    // strtod_l skips leading white space, so " 12.5" would otherwise be accepted.
    switch (rawValue[0]) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': return std::nullopt;
        default: break;
    }
    // Created once and kept. The C locale fixes "." as the decimal point, whatever locale the
    // process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(rawValue.c_str(), &end, cLocale);
    // The whole text must be consumed: "12.5x" stops at the x and gives none.
    if (end != rawValue.c_str() + rawValue.size()) return std::nullopt;
    return DateSetting(value);
}

std::string DateSetting::rawValue() const { return platformDoubleDescription(secondsSince1970_); }

}  // namespace nvk
