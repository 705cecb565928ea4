#pragma once
// URL in the coding layer, as the platform codes it: its absolute string as
// text, in JSON and property lists alike. Decoding text that is no URL is
// dataCorrupted ("Invalid URL string."). Include this header wherever a
// URL is coded.

#include "nvk/Codable.h"
#include "nvk/URL.h"

namespace nvk {

template <>
struct CodingTraits<URL> {
    static URL decode(Decoder& decoder) {
        const auto container = decoder.singleValueContainer();
        if (auto url = URL::parse(container.decodeString())) return *url;
        throw DecodingError::dataCorrupted({container.codingPath(), "Invalid URL string.", nullptr});
    }
    static void encode(const URL& value, Encoder& encoder) {
        encoder.singleValueContainer().encodeString(value.absoluteString());
    }
};

}  // namespace nvk
