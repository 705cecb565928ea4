#pragma once
// The summary the API client keeps of the last HTTP response: the kind of
// request it answered, its status and the kind of error body. Made once per
// response (classifyAPIResponse) and then only read; the API client
// publishes the latest on the main executor. Plain values.

#include "nvk/CloudFlareGeoIpError.h"
#include "nvk/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class ParsedErrorBody;

struct APIResponse {
    class RequestType {
    public:
        // The two distinguished endpoints of the public API.
        enum class PublicAPI { failWhale, sunset };
        // "/mobile/server_status/v1", "/mobile/app_support_status/v1".
        static std::string_view path(PublicAPI endpoint);

        static RequestType publicAPI(PublicAPI endpoint) { return RequestType(endpoint); }
        static RequestType api(URL url) { return RequestType(std::move(url)); }

        const std::variant<PublicAPI, URL>& value() const noexcept { return value_; }
        std::optional<PublicAPI> publicAPIEndpoint() const;
        const URL* apiURL() const noexcept { return std::get_if<URL>(&value_); }

    private:
        explicit RequestType(std::variant<PublicAPI, URL> value) : value_(std::move(value)) {}
        std::variant<PublicAPI, URL> value_;
    };

    class ErrorType {
    public:
        using Bytes = std::vector<std::uint8_t>;

        // The edge network refused the caller's country or region.
        static ErrorType cloudFlareGeoIp(CloudFlareGeoIpErrorDetail detail) { return ErrorType(std::move(detail)); }
        // Any other body of a response that is not a plain 200.
        static ErrorType other(Bytes body) { return ErrorType(std::move(body)); }

        const CloudFlareGeoIpErrorDetail* cloudFlareGeoIpDetail() const noexcept {
            return std::get_if<CloudFlareGeoIpErrorDetail>(&value_);
        }
        const Bytes* otherBody() const noexcept { return std::get_if<Bytes>(&value_); }

        // Geo-IP values by their messages; other values by their bytes.
        friend bool operator==(const ErrorType&, const ErrorType&) = default;

    private:
        explicit ErrorType(std::variant<CloudFlareGeoIpErrorDetail, Bytes> value) : value_(std::move(value)) {}
        std::variant<CloudFlareGeoIpErrorDetail, Bytes> value_;
    };

    RequestType requestType;
    int statusCode;
    std::optional<ErrorType> errorType;
};

// The request type of a request URL: one of the public API's two endpoints
// when its path equals that of publicAPIRoot plus the endpoint's path (host,
// query and fragment play no part), else `api` with the URL.
APIResponse::RequestType classifyRequestType(const URL& requestURL, const URL& publicAPIRoot);
// The two endpoint paths of a root, for a caller that classifies every
// response against one root.
struct PublicAPIEndpointPaths {
    explicit PublicAPIEndpointPaths(const URL& publicAPIRoot);
    std::string failWhale;
    std::string sunset;
};
APIResponse::RequestType classifyRequestType(const URL& requestURL, const PublicAPIEndpointPaths& paths);

// No body, or status exactly 200: nothing. A 403 whose body decodes (with
// APICoding::decoder()) as CloudFlareGeoIpError: cloudFlareGeoIp with its
// detail. Anything else: other with the body. A failure other than a
// decoding error is logged on apiLog() ("Error decoding
// CloudFlareGeoIpError") and falls through to other.
std::optional<APIResponse::ErrorType> classifyErrorType(int statusCode, const std::vector<std::uint8_t>* body);
// The same from a body already parsed for other shapes (parsed holds the
// bytes of *body).
std::optional<APIResponse::ErrorType> classifyErrorType(int statusCode, const std::vector<std::uint8_t>* body,
                                                        const ParsedErrorBody& parsed);

// The whole classification against the build's public API root
// (publicAPIURL(), nvk/APIEndpointRoots.h) or a given one.
APIResponse classifyAPIResponse(const URL& requestURL, int statusCode, const std::vector<std::uint8_t>* body);
APIResponse classifyAPIResponse(const URL& requestURL, int statusCode, const std::vector<std::uint8_t>* body,
                                const URL& publicAPIRoot);

}  // namespace nvk
