#include "nvk/ISO8601Date.h"

#include "nvk/CodingError.h"
#include "nvk/ISO8601DateFormatter.h"

namespace nvk {

ISO8601Date ISO8601Date::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    try {
        return ISO8601Date(container.decodeDate());
    } catch (const Error&) {
        // Not a date by the decoder's own rule: read it as text below.
    }
    const std::string text = container.decodeString();
    if (auto date = ISO8601DateFormatter{true}.date(text)) return ISO8601Date(*date);
    if (auto date = ISO8601DateFormatter{false}.date(text)) return ISO8601Date(*date);
    // The platform formatter's parse failure (NSFormattingError).
    const Error parseError(std::string(kCocoaErrorDomain), 2048, "Cannot parse " + text + " as an ISO 8601 date.");
    throw DecodingError::dataCorrupted(
        {container.codingPath(), "Invalid ISO8601 date: " + text + "; parse error: " + parseError.description(),
         parseError.clone()});
}

void ISO8601Date::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    if (auto text = ISO8601DateFormatter{true}.string(wrappedValue)) return container.encodeString(*text);
    throw EncodingError::invalidValue(
        wrappedValue, {container.codingPath(), "Date is outside the years an ISO 8601 date string can hold.", nullptr});
}

}  // namespace nvk
