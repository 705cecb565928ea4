/*
 * Runs one fuzz input through decoding, re-encoding and the cache form, and aborts when a value
 * that was accepted does not survive. Both entry points share one template and differ only in the
 * response type and the cache coder they pass in. Input that the API decoder rejects with the
 * coding layer's error ends the check quietly.
 */
#include "ResponseRoundTrip.h"

#include "nvk/AccountSettingsResponse.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/APICoding.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace nvk::fuzz {

namespace {

// Unlike assert, this still stops the process when NDEBUG is defined.
void require(bool condition) {
    if (!condition) std::abort();
}

template <class T, class CacheRoundTrip>
void checkResponse(const std::uint8_t* data, std::size_t size, CacheRoundTrip cacheRoundTrip) {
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

    // These coders convert no keys, so unlike the API form above, the result can be required to
    // equal the input.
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
    require(plain == *value);

    std::optional<T> once;
    try {
        once.emplace(cacheRoundTrip(plain));
    } catch (const Error&) {
        return;  // dates the cache form cannot hold
    }
    // The first pass may drop date precision, so the second is compared with its result and not
    // with the plain value. It stands outside the try: a value the cache form has already held
    // must be accepted again.
    require(cacheRoundTrip(*once) == *once);
}

}  // namespace

void checkStatusResponse(const std::uint8_t* data, std::size_t size) {
    checkResponse<AccountStatusResponse>(data, size, [](const AccountStatusResponse& value) {
        return PropertyListDecoder().decode<AccountStatusResponse>(PropertyListEncoder().encode(value));
    });
}

// Uses JSON coders with their default settings as the cache form, where the status check uses a
// property list.
void checkSettingsResponse(const std::uint8_t* data, std::size_t size) {
    checkResponse<AccountSettingsResponse>(data, size, [](const AccountSettingsResponse& value) {
        return JSONDecoder().decode<AccountSettingsResponse>(JSONEncoder().encode(value));
    });
}

}  // namespace nvk::fuzz
