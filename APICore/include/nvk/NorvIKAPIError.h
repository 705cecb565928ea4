#pragma once
// The maker's API error envelope: {"error": {"message": text, "type",
// "param", "code": optional texts}}. The API client reads it from the body
// of a 401 that fitted no other shape. Bridged with the domain
// "NorvIKAPIError" and a code that is a length (errorCode). A plain value;
// thrown as TypedError when needed.

#include "nvk/Codable.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvk {

class APIError;
class Error;

struct NorvIKAPIError {
    static constexpr std::string_view errorDomain = "NorvIKAPIError";

    struct ErrorContent {
        std::string message;
        std::optional<std::string> type;
        std::optional<std::string> param;
        std::optional<std::string> code;

        static ErrorContent decode(Decoder& decoder);
        friend bool operator==(const ErrorContent&, const ErrorContent&) = default;
    };

    ErrorContent error;

    static NorvIKAPIError decode(Decoder& decoder);
    // From body bytes with the shared API decoder; throws its error.
    static NorvIKAPIError decode(std::span<const std::uint8_t> body);
    // `init(apiError:)`: the body of a `code` APIError decoded, or nothing
    // for any other case and for a body that does not decode.
    static std::optional<NorvIKAPIError> fromAPIError(const APIError& apiError);
    // `init(error:)`: nothing unless the error is an APIError.
    static std::optional<NorvIKAPIError> fromError(const Error& error);

    // message, then " (" the non-empty ones of type, param, code joined
    // with ", " ")" when there are any.
    std::string errorDescription() const;
    // The number of characters of code when present, else of type when
    // present, else 1.
    std::int64_t errorCode() const;
    // "type=T,param=P,code=C" of the present members (empty ones too).
    std::string fieldsDescription() const;

    friend bool operator==(const NorvIKAPIError&, const NorvIKAPIError&) = default;
};

}  // namespace nvk
