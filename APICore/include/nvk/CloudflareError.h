#pragma once
// The error body of the edge network in front of the maker's services:
// {"cfDetails": text, "type": optional text} ("cf_details" matches too
// through the API decoder's key rule). The API client tries it first on
// every failed response. A plain value; thrown as TypedError when needed.

#include "nvk/Codable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct CloudflareError {
    static constexpr std::string_view errorDomain = "APICore.CloudflareError";

    std::string cfDetails;
    std::optional<std::string> type;

    static CloudflareError decode(Decoder& decoder);
    // "type" is written only when present.
    void encode(Encoder& encoder) const;

    // cfDetails, then " (" type ")" when there is a type (even an empty one).
    std::string errorDescription() const;
    std::int64_t errorCode() const { return 1; }

    friend bool operator==(const CloudflareError&, const CloudflareError&) = default;
};

}  // namespace nvk
