#pragma once
// Small value helpers: a person's initials, dates kept at two-second
// precision for coding, encoding of number objects, coarse duration
// buckets and a time zone's offset in minutes. Pure; any thread.
//
// Initials. ICU has no person-name formatter, so the abbreviated style is
// this rule: the name is split at white space into given name (the first
// word), family name (the last word, when there are two or more) and
// middle names (the words between, left out, like prefixes and suffixes);
// the initials are the first character (grapheme cluster) of the given
// name followed by the first of the family name, each upper-cased in the
// locale. A name written in a script without case keeps its characters.

#include "nvk/Date.h"
#include "nvk/Locale.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;

    friend bool operator==(const PersonNameComponents&, const PersonNameComponents&) = default;
};

namespace PersonNameInitialsFormatter {

// None for the empty text (and for text that is only white space).
std::optional<PersonNameComponents> nameComponents(std::string_view name);
// None when the abbreviation is empty or only white space.
std::optional<std::string> initials(const PersonNameComponents& components, const Locale& locale = Locale::current());
std::optional<std::string> initials(std::string_view name, const Locale& locale = Locale::current());

}  // namespace PersonNameInitialsFormatter

// A date rounded, on every creation, to a whole multiple of two seconds
// since 1970 (halves away from zero). Assigning wrappedValue later stores
// the date as given. Coded as a single date value (the coding layer's date
// form); decoding rounds.
struct SecondPrecisionDate {
    using Date = nvk::Date;

    SecondPrecisionDate() = default;
    explicit SecondPrecisionDate(Date date) : wrappedValue(rounded(date)) {}
    static Date rounded(Date date);

    Date wrappedValue{};

    friend bool operator==(const SecondPrecisionDate&, const SecondPrecisionDate&) = default;
};

void to_json(nlohmann::json& json, const SecondPrecisionDate& date);
void from_json(const nlohmann::json& json, SecondPrecisionDate& date);

// A number object: a value and the type it was stored as (the platform's
// number types, by their raw values).
class NSNumber {
public:
    enum class StoredType : int {
        sInt8 = 1, sInt16 = 2, sInt32 = 3, sInt64 = 4, float32 = 5, float64 = 6, char_ = 7, short_ = 8,
        int_ = 9, long_ = 10, longLong = 11, float_ = 12, double_ = 13, cfIndex = 14, nsInteger = 15, cgFloat = 16,
    };
    NSNumber(std::int64_t value, StoredType type) : value_(value), type_(type) {}
    NSNumber(double value, StoredType type) : value_(value), type_(type) {}
    static NSNumber boolean(bool value) { return NSNumber(std::int64_t{value ? 1 : 0}, StoredType::char_); }

    StoredType storedType() const { return type_; }
    std::int64_t longLongValue() const;
    double doubleValue() const;
    bool boolValue() const { return longLongValue() != 0 || doubleValue() != 0; }
    std::string description() const;

private:
    std::variant<std::int64_t, double> value_;
    StoredType type_;
};

// EncodingError.invalidValue, bridged: NSCocoaErrorDomain 4866.
struct EncodingInvalidValueError {
    static constexpr std::string_view errorDomain = "NSCocoaErrorDomain";
    std::string value;
    std::vector<std::string> codingPath;
    std::string debugDescription;
    std::int64_t errorCode() const { return 4866; }
    std::string errorDescription() const { return debugDescription; }
};

// Integers as a 64-bit integer, floating types as a double, char as a
// Boolean; any other stored type throws EncodingInvalidValueError
// ("NSNumber contains a type that cannot be encoded") with the path.
nlohmann::json encodeNumber(const NSNumber& number, const std::vector<std::string>& codingPath = {});

// "<0s", "<1s", "1s" … "29s", "<1m", "~1m", "~2m", "~3m", "~5m", "~10m",
// "~20m", "~30m", ">30m" (also for not-a-number).
std::string durationBucketDescription(double seconds);

// The zone's offset from GMT at the date, in seconds, divided by −60 with
// truncation toward zero (one hour east gives −60). An unknown zone
// identifier counts as GMT.
int minutesWestOfGMT(std::string_view timeZoneIdentifier, std::chrono::system_clock::time_point date);

}  // namespace nvk
