/*
 * Builds the shared JSON coders of the API layer and the date rule that the decoder uses. Both
 * convert between camelCase members and snake_case wire keys. The encoder writes dates as seconds
 * since 1970, while decodeDate takes such a number or text in one of several patterns, so encoded
 * dates read back through its number branch.
 */
#include "nvk/APICoding.h"

#include "nvk/APILog.h"
#include "nvk/OnDecodeError.h"

#include <chrono>
#include <cmath>

namespace nvk {

namespace {

Date dateFromSecondsSince1970(double seconds, const SingleValueDecodingContainer& container) {
    if (auto date = dateIfFinite(seconds)) return *date;
    throw DecodingError::dataCorrupted({container.codingPath(), "Date is out of range.", nullptr});
}

}  // namespace

const JSONEncoder& APICoding::encoder() {
    // Made once, under the language's thread-safe static initialization, and never deleted, so
    // references stay valid even during program exit.
    static const JSONEncoder* shared = [] {
        auto* made = new JSONEncoder;
        made->keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
        made->dateEncodingStrategy = DateEncodingStrategy::secondsSince1970();
        return made;
    }();
    return *shared;
}

const JSONDecoder& APICoding::decoder() {
    static const JSONDecoder* shared = [] {
        auto* made = new JSONDecoder;
        made->keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
        made->dateDecodingStrategy = dateDecodingStrategy();
        made->userInfo.emplace(std::string(kOnDecodeErrorKey), OnDecodeErrorHandler(&reportAPIDecodeError));
        return made;
    }();
    return *shared;
}

DateDecodingStrategy APICoding::dateDecodingStrategy() { return DateDecodingStrategy::custom(&APICoding::decodeDate); }

// Order matters: decodeDate returns the first parser's match, so later patterns see only text that
// the earlier ones refused.
std::array<const DateFormatting*, 6> APICoding::dateFormatters() {
    static const auto* fractional = new PatternDateFormatter("yyyy-MM-dd'T'HH:mm:ss.SSS");
    static const auto* fractionalWithZone = new PatternDateFormatter("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
    static const auto* whole = new PatternDateFormatter("yyyy-MM-dd'T'HH:mm:ss");
    static const auto* iso8601 = new ISO8601DateFormatting;
    static const auto* spaced = new PatternDateFormatter("yyyy-MM-dd' 'HH:mm:ss.SSSZ");
    static const auto* day = new PatternDateFormatter("yyyy-MM-dd");
    return {fractional, fractionalWithZone, whole, iso8601, spaced, day};
}

Date APICoding::decodeDate(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    std::optional<DecodingError> error;
    // A number settles the matter: 0 gives the epoch, and an unusable one throws here without
    // trying text.
    if (const auto seconds = container.tryDecodeDouble(error)) return dateFromSecondsSince1970(*seconds, container);
    // Drops the failed number attempt's error, so what is thrown below describes the text attempt.
    error.reset();
    const auto text = container.tryDecodeString(error);
    if (!text) throw *error;
    for (const DateFormatting* parser : dateFormatters()) {
        if (auto date = parser->date(*text)) return *date;
    }
    throw DecodingError::dataCorrupted({container.codingPath(), "Unable to decode date string", nullptr});
}

}  // namespace nvk
