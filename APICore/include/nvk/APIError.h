#pragma once
// The error of a request that reached the maker's API (or its edge
// network) and did not succeed. The API client builds it from the HTTP
// response (fromFailedResponse tries the structured bodies in its order),
// sends it to its error subscribers, logs it, and asks isRetryable /
// isRetryableForNonIdempotentRequest before sending a request again.
//
// Bridged as domain "APIError", the code of the case (the status; 119 for
// failwhale, 418 for notHTTPResponse) and the user info {"type": case
// name}; description() is the localized description, resolved when the
// error is made (localizedDescription() resolves it afresh). Equality is
// by case and payload, bodies byte for byte. An immutable value; safe to
// send between threads.

#include "nvk/CloudflareError.h"
#include "nvk/ConversationDetailError.h"
#include "nvk/Error.h"
#include "nvk/Tagged.h"
#include "nvk/URL.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class HTTPURLResponse;
class ParsedErrorBody;

// Types the server's request ID (the "x-nvk-request-id" response header).
struct APIRequestIDTag;
using APIRequestID = Tagged<APIRequestIDTag>;

namespace APIHTTPHeader {
inline constexpr std::string_view requestID = "x-nvk-request-id";
}  // namespace APIHTTPHeader

// Codes callers look for in error bodies.
inline constexpr std::string_view userAlreadyExistsErrorCode = "user_already_exists";
inline constexpr std::string_view tokenInvalidatedErrorCode = "token_invalidated";
inline constexpr std::string_view tokenRevokedErrorCode = "token_revoked";
inline constexpr std::string_view requireSSOLoginErrorCode = "require_sso_login";

// `HTTPURLResponse.requestID`: the "x-nvk-request-id" header (name in any
// letter case), or nothing.
std::optional<APIRequestID> requestID(const HTTPURLResponse& response);

class APIError final : public Error {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Any unsuccessful response whose body is not a structured one.
    struct Code {
        int code;
        Bytes data;
        std::string response;  // data as UTF-8, invalid sequences as U+FFFD
        std::optional<APIRequestID> requestID;
        URL url;
        std::optional<std::string> mimeType;
        friend bool operator==(const Code&, const Code&) = default;
    };
    // The service is overloaded; the text is carried, never shown.
    struct Failwhale {
        std::optional<std::string> text;
        friend bool operator==(const Failwhale&, const Failwhale&) = default;
    };
    // The edge network answered with its own error body.
    struct Cloudflare {
        int statusCode;
        CloudflareError error;
        std::optional<APIRequestID> requestId;
        std::optional<URL> url;
        friend bool operator==(const Cloudflare&, const Cloudflare&) = default;
    };
    // The API answered with a structured detail error body.
    struct ConversationDetail {
        int statusCode;
        ConversationDetailError error;
        Bytes data;
        std::optional<APIRequestID> requestId;
        URL url;
        friend bool operator==(const ConversationDetail&, const ConversationDetail&) = default;
    };
    // The transport's response was not an HTTP response.
    struct NotHTTPResponse {
        friend bool operator==(const NotHTTPResponse&, const NotHTTPResponse&) = default;
    };
    using Case = std::variant<Code, Failwhale, Cloudflare, ConversationDetail, NotHTTPResponse>;

    static constexpr std::string_view errorDomain = "APIError";

    explicit APIError(Case value);

    // `APIError.fromResponse`: the `code` case; never fails.
    static APIError fromResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                 std::optional<std::string> mimeType);
    // The error of a failed HTTP response as the API client makes it: the
    // body decoded with APICoding::decoder() as CloudflareError, else as
    // ConversationDetailError, else the `code` case.
    static APIError fromFailedResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                       std::optional<std::string> mimeType);
    // The same from a body already parsed for other shapes (parsed holds
    // the bytes of body).
    static APIError fromFailedResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                       std::optional<std::string> mimeType, const ParsedErrorBody& parsed);

    const Case& value() const noexcept { return value_; }
    // "code", "failwhale", "cloudflare", "conversationDetail", "notHTTPResponse".
    std::string_view caseName() const noexcept;

    std::optional<int> statusCode() const;
    // The body of `code` and `conversationDetail`.
    const Bytes* responseData() const;

    // Idempotent requests: only `code` with a status outside 400...499.
    bool isRetryable() const;
    // Requests that must not run twice: only `code` with 408, 502 or 503.
    bool isRetryableForNonIdempotentRequest() const;

    std::string localizedDescription() const;

    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<APIError>(*this); }

    friend bool operator==(const APIError& a, const APIError& b) { return a.value_ == b.value_; }

private:
    Case value_;
};

// `Error.isTooManyRequests`: an APIError whose bridged code is 429.
bool isTooManyRequests(const Error& error);

// The body as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string decodingUTF8Lossily(std::span<const std::uint8_t> bytes);

}  // namespace nvk
