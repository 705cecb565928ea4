#pragma once
// What both response fuzz targets check of one input: the API decoder
// accepts it or throws the coding layer's error; an accepted value encodes
// with the API encoder and that text decodes again; written with the
// coding keys unchanged and dates as seconds since 1970 it decodes to an
// equal value (once ISO 8601 members have taken their milliseconds, where
// the type has them); and the value survives its cache coder's round trip once
// the cache form's own precision has been applied (property-list dates
// keep microseconds, ISO 8601 dates milliseconds), so a second round trip
// changes nothing.

#include "nvk/APICoding.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace nvk::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

enum class Precision { exact, afterOneRoundTrip };

template <class T, class CacheRoundTrip>
void checkResponse(const std::uint8_t* data, std::size_t size, Precision plainPrecision, CacheRoundTrip cacheRoundTrip) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<T> value;
    try {
        value.emplace(APICoding::decoder().decode<T>(text));
    } catch (const Error&) {
        return;
    }

    // Key conversion is not one-to-one, so the API form only has to read.
    const std::string wire = APICoding::encoder().encode(*value);
    try {
        (void)APICoding::decoder().decode<T>(wire);
    } catch (const Error&) {
        std::abort();
    }

    JSONEncoder plainEncoder;
    plainEncoder.dateEncodingStrategy = DateEncodingStrategy::secondsSince1970();
    JSONDecoder plainDecoder;
    plainDecoder.dateDecodingStrategy = DateDecodingStrategy::secondsSince1970();
    const auto plainRoundTrip = [&](const T& input) {
        try {
            return plainDecoder.decode<T>(plainEncoder.encode(input));
        } catch (const Error&) {
            std::abort();
        }
    };
    const T plain = plainRoundTrip(*value);
    if (plainPrecision == Precision::exact) require(plain == *value);
    require(plainRoundTrip(plain) == plain);

    std::optional<T> once;
    try {
        once.emplace(cacheRoundTrip(plain));
    } catch (const Error&) {
        return;  // dates the cache form cannot hold
    }
    require(cacheRoundTrip(*once) == *once);
}

}  // namespace nvk::fuzz
