/*
 * Codes dates as whole seconds since 1970. Decoding turns the integer into a duration counted in
 * double; encoding drops the fraction and throws if the result does not fit. The optional form
 * reads null as none and writes nothing for none.
 */
#include "nvk/IntEncodedDate.h"

#include <chrono>

namespace nvk {

namespace {

void encodeEpochSeconds(Date date, Encoder& encoder) {
    auto container = encoder.singleValueContainer();
    if (auto seconds = epochSecondsOf(date)) return container.encodeSigned(*seconds);
    throw EncodingError::invalidValue(date, {container.codingPath(),
                                             "Date is outside the range of whole seconds since 1970.", nullptr});
}

}  // namespace

Date dateFromEpochSeconds(std::int64_t seconds) {
    // A double holds every whole number exactly up to 2^53 in size; beyond that the seconds may be
    // rounded.
    return Date(std::chrono::duration<double>(static_cast<double>(seconds)));
}

std::optional<std::int64_t> epochSecondsOf(Date date) {
    // Rounds toward zero on both sides of 1970: 1.9 gives 1 and -1.9 gives -1.
    const auto seconds = timePointIfRepresentable<std::chrono::seconds>(date, DateRounding::towardZero);
    if (!seconds) return std::nullopt;
    return seconds->time_since_epoch().count();
}

IntEncodedDate IntEncodedDate::decode(Decoder& decoder) {
    return {dateFromEpochSeconds(decoder.decode<std::int64_t>())};
}

void IntEncodedDate::encode(Encoder& encoder) const { encodeEpochSeconds(wrappedValue, encoder); }

IntEncodedOptionalDate IntEncodedOptionalDate::decode(Decoder& decoder) {
    if (decoder.singleValueContainer().decodeNil()) return {};
    return {dateFromEpochSeconds(decoder.decode<std::int64_t>())};
}

void IntEncodedOptionalDate::encode(Encoder& encoder) const {
    if (wrappedValue) encodeEpochSeconds(*wrappedValue, encoder);
}

}  // namespace nvk
