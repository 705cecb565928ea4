#pragma once
// The edge network's refusal of the caller's country or region:
// {"error": {"message": optional text, "code":
// "unsupported_country_region_territory"}}. Decoding is strict: any other
// code, or none, is no CloudFlareGeoIpError. The response classification
// looks for it in 403 bodies. Plain values.

#include "nvk/Codable.h"

#include <optional>
#include <string>

namespace nvk {

enum class CloudFlareErrorType { unsupportedCountry };

struct CloudFlareGeoIpErrorDetail {
    std::optional<std::string> message;
    CloudFlareErrorType code = CloudFlareErrorType::unsupportedCountry;

    static CloudFlareGeoIpErrorDetail decode(Decoder& decoder);
    friend bool operator==(const CloudFlareGeoIpErrorDetail&, const CloudFlareGeoIpErrorDetail&) = default;
};

struct CloudFlareGeoIpError {
    CloudFlareGeoIpErrorDetail error;

    static CloudFlareGeoIpError decode(Decoder& decoder);
};

}  // namespace nvk

template <>
struct nvk::CodingTraits<nvk::CloudFlareErrorType> {
    // The raw value "unsupported_country_region_territory"; any other text
    // is dataCorrupted.
    static CloudFlareErrorType decode(Decoder& decoder);
};
