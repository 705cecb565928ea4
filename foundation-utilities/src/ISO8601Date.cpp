#include "nvk/ISO8601Date.h"

#include "nvk/CodingError.h"
#include "nvk/ISO8601DateFormatter.h"

#include <optional>

namespace nvk {

namespace {

// The date as its text reads back: what encoding writes, so that a decoded
// date encodes and decodes again unchanged. A date that has no text (outside
// the years 0 to 9999) is refused here, as encoding would refuse it.
Date writableDate(Date date, const SingleValueDecodingContainer& container) {
    const ISO8601DateFormatter formatter{true};
    if (const auto text = formatter.string(date)) {
        if (const auto written = formatter.date(*text)) return *written;
    }
    throw DecodingError::dataCorrupted(
        {container.codingPath(), "Date is outside the years an ISO 8601 date string can hold.", nullptr});
}

}  // namespace

ISO8601Date ISO8601Date::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    std::optional<Date> read;
    try {
        read = container.decodeDate();
    } catch (const Error&) {
        // Not a date by the decoder's own rule: read it as text below.
    }
    if (!read) {
        const std::string text = container.decodeString();
        read = ISO8601DateFormatter{true}.date(text);
        if (!read) read = ISO8601DateFormatter{false}.date(text);
        if (!read) {
            // The platform formatter's parse failure (NSFormattingError).
            const Error parseError(std::string(kCocoaErrorDomain), 2048,
                                   "Cannot parse " + text + " as an ISO 8601 date.");
            throw DecodingError::dataCorrupted({container.codingPath(),
                                                "Invalid ISO8601 date: " + text + "; parse error: " +
                                                    parseError.description(),
                                                parseError.clone()});
        }
    }
    return ISO8601Date(writableDate(*read, container));
}

void ISO8601Date::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    if (auto text = ISO8601DateFormatter{true}.string(wrappedValue)) return container.encodeString(*text);
    throw EncodingError::invalidValue(
        wrappedValue, {container.codingPath(), "Date is outside the years an ISO 8601 date string can hold.", nullptr});
}

}  // namespace nvk
