/*
 * Collects small conversions for display and encoding: initials from a person's name, dates
 * rounded to a coarse step, numbers to JSON, durations to short labels and time zones to offsets.
 * The name functions form a chain, in which a name is split into words, the words become name
 * components, and the first character of the given and family names becomes the initials. ICU does
 * the work on characters, case and time zones. The other functions stand alone.
 */
#include "nvk/FormattingHelpers.h"

#include "nvk/Error.h"
#include "nvk/JSONDecoding.h"

#include "nvk/JSON.h"
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace nvk {
namespace {

// Splits at Unicode white space, stepping by code point so that a surrogate pair is never cut.
// Runs of white space, also at the ends, give no empty words.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::int32_t i = 0;
    const std::int32_t length = string.length();
    while (i < length) {
        while (i < length && u_isUWhiteSpace(string.char32At(i))) i = string.moveIndex32(i, 1);
        const std::int32_t start = i;
        while (i < length && !u_isUWhiteSpace(string.char32At(i))) i = string.moveIndex32(i, 1);
        if (i > start) {
            std::string word;
            string.tempSubStringBetween(start, i).toUTF8String(word);
            result.push_back(std::move(word));
        }
    }
    return result;
}

// Takes the first user-perceived character, so a letter followed by a combining accent keeps the
// accent. The locale matters: in Turkish "i" becomes a dotted capital. The result can be longer
// than one character, as "ß" gives "SS".
std::string firstCharacterUpperCased(const std::string& word, const icu::Locale& locale) {
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(word);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(locale, status));
    // If ICU can't supply a break iterator, the end stays at the string's length and the whole
    // word is upper-cased.
    std::int32_t end = string.length();
    if (U_SUCCESS(status)) {
        characters->setText(string);
        characters->first();
        const std::int32_t next = characters->next();
        if (next != icu::BreakIterator::DONE) end = next;
    }
    icu::UnicodeString first = string.tempSubString(0, end);
    first.toUpper(locale);
    std::string out;
    first.toUTF8String(out);
    return out;
}

}  // namespace

// The first word is the given name, the last the family name, and everything between them the
// middle name: "A B C D" gives A, "B C" and D. A single word is a given name only, and a blank
// name gives nullopt.
std::optional<PersonNameComponents> PersonNameInitialsFormatter::nameComponents(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto parts = words(name);
    if (parts.empty()) return std::nullopt;
    PersonNameComponents components;
    components.givenName = parts.front();
    if (parts.size() >= 2) components.familyName = parts.back();
    if (parts.size() >= 3) {
        std::string middle;
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) middle += (middle.empty() ? "" : " ") + parts[i];
        components.middleName = std::move(middle);
    }
    return components;
}

// Given name first, then family name, using only the first word of each. The middle name isn't
// used, and nullopt means that neither part held a word.
std::optional<std::string> PersonNameInitialsFormatter::initials(const PersonNameComponents& components,
                                                                 const Locale& locale) {
    const icu::Locale icuLocale(locale.identifier().c_str());
    std::string result;
    for (const auto* part : {&components.givenName, &components.familyName}) {
        if (!*part) continue;
        const auto partWords = words(**part);
        if (!partWords.empty()) result += firstCharacterUpperCased(partWords.front(), icuLocale);
    }
    if (words(result).empty()) return std::nullopt;
    return result;
}

std::optional<std::string> PersonNameInitialsFormatter::initials(std::string_view name, const Locale& locale) {
    if (name.empty()) return std::nullopt;
    auto components = nameComponents(name);
    if (!components) return std::nullopt;
    return initials(*components, locale);
}

// Rounds to a multiple of two seconds, with halves going away from zero: 4.9 s gives 2 *
// round(2.45) = 4, and 5 s gives 2 * round(2.5) = 6.
SecondPrecisionDate::Date SecondPrecisionDate::rounded(Date date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    const double stored = 2 * std::round(seconds / 2);
    return Date(Date::duration(stored));
}

void to_json(nlohmann::json& json, const SecondPrecisionDate& date) { json = date.wrappedValue; }

void from_json(const nlohmann::json& json, SecondPrecisionDate& date) {
    date = SecondPrecisionDate(decodeJSON<SecondPrecisionDate::Date>(json));
}

// The value is held as either an integer or a double. A double loses its fraction toward zero
// here, so 2.9 gives 2 and -2.9 gives -2.
std::int64_t NSNumber::longLongValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    return static_cast<std::int64_t>(std::get<double>(value_));
}

double NSNumber::doubleValue() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    return static_cast<double>(std::get<std::int64_t>(value_));
}

std::string NSNumber::description() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return std::to_string(*i);
    std::ostringstream out;
    // Default stream formatting keeps six significant digits, so 1234567.0 is written as
    // 1.23457e+06. Use it for messages, not to store a value.
    out << std::get<double>(value_);
    return out.str();
}

// Picks the JSON type by the number's declared type, not by how the value is held. A char_ number
// is written through boolValue(). A type outside the cases raises an error that carries the coding
// path.
nlohmann::json encodeNumber(const NSNumber& number, const std::vector<std::string>& codingPath) {
    using T = NSNumber::StoredType;
    switch (number.storedType()) {
    case T::sInt8: case T::sInt16: case T::sInt32: case T::sInt64: case T::short_: case T::int_: case T::long_:
    case T::longLong: case T::cfIndex: case T::nsInteger:
        return number.longLongValue();
    case T::float32: case T::float64: case T::float_: case T::double_: case T::cgFloat:
        return number.doubleValue();
    case T::char_:
        return number.boolValue();
    }
    raise(EncodingInvalidValueError{number.description(), codingPath, "NSNumber contains a type that cannot be encoded"});
}

// The first match wins. Between 1 and 30 seconds the fraction is cut off, so 29.9 gives "29s".
// From one to four minutes the label is the bucket's lower end (150 gives "~2m"), and from there
// up to thirty minutes its upper end (240 gives "~5m", 300 gives "~10m").
std::string durationBucketDescription(double s) {
    if (s < 0) return "<0s";
    if (s >= 0 && s <= 1) return "<1s";
    if (s > 1 && s < 30) return std::to_string(static_cast<long long>(s)) + "s";
    if (s >= 30 && s < 60) return "<1m";
    if (s >= 60 && s < 120) return "~1m";
    if (s >= 120 && s < 180) return "~2m";
    if (s >= 180 && s < 240) return "~3m";
    if (s >= 240 && s < 300) return "~5m";
    if (s >= 300 && s < 600) return "~10m";
    if (s >= 600 && s < 1200) return "~20m";
    if (s >= 1200 && s < 1800) return "~30m";
    return ">30m";
}

// The sign is the reverse of the usual offset: positive west of Greenwich, negative east. ICU
// answers an unknown identifier with a GMT zone, which gives 0.
int minutesWestOfGMT(std::string_view timeZoneIdentifier, std::chrono::system_clock::time_point date) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneIdentifier.data(), static_cast<int32_t>(timeZoneIdentifier.size())))));
    const double millis = std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // false means that the instant is UTC, not local time. Both offsets come in milliseconds; New
    // York in summer has -18000000 and 3600000, so -14400 seconds, and -14400 / -60 = 240.
    zone->getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    const int seconds = (raw + dst) / 1000;
    return seconds / -60;
}

}  // namespace nvk
