#pragma once
// The current-user endpoint's answer (decoded only) and the empty body of
// its request. "id" and "name" are required; the other members may be
// missing or null. created reads by the decoder's date strategy; the
// e-mail domain type stays the raw string.

#include "nvk/Codable.h"

#include <optional>
#include <string>

namespace nvk {

struct UserResponse {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> emailDomainType;
    std::optional<std::string> phoneNumber;
    std::string name;
    std::optional<std::string> picture;
    std::optional<Date> created;

    static UserResponse decode(Decoder& decoder);
    friend bool operator==(const UserResponse&, const UserResponse&) = default;
};

// Encodes as the empty object.
struct UserRequest {
    void encode(Encoder& encoder) const;
};

}  // namespace nvk
