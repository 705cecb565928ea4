#include "nvk/IntEncodedDate.h"

#include <chrono>

namespace nvk {

Date dateFromEpochSeconds(std::int64_t seconds) {
    // Through double seconds, as the wire value is converted; nanosecond
    // time points reach about the year 2262.
    const std::chrono::duration<double> since(static_cast<double>(seconds));
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

std::int64_t epochSecondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

IntEncodedDate IntEncodedDate::decode(Decoder& decoder) {
    return {dateFromEpochSeconds(decoder.decode<std::int64_t>())};
}

void IntEncodedDate::encode(Encoder& encoder) const { encoder.singleValueContainer().encodeSigned(epochSecondsOf(wrappedValue)); }

IntEncodedOptionalDate IntEncodedOptionalDate::decode(Decoder& decoder) {
    if (decoder.singleValueContainer().decodeNil()) return {};
    return {dateFromEpochSeconds(decoder.decode<std::int64_t>())};
}

void IntEncodedOptionalDate::encode(Encoder& encoder) const {
    if (wrappedValue) encoder.singleValueContainer().encodeSigned(epochSecondsOf(*wrappedValue));
}

}  // namespace nvk
