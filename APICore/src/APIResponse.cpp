/*
 * Sorts a server reply by two independent questions: which kind of request it answers, judged by
 * the URL's path, and which kind of error it holds, judged by status and body. classifyAPIResponse
 * joins both answers with the status code, and its shorter form supplies the default public API
 * root. The overloads that take prepared paths or a parsed body let a caller reuse that work.
 */
#include "nvk/APIResponse.h"

#include "nvk/APICoding.h"
#include "nvk/APIEndpointRoots.h"
#include "nvk/APILog.h"
#include "nvk/ParsedErrorBody.h"

namespace nvk {

namespace {

// The root's path with the endpoint's path appended, as URL::path() gives
// paths (decoded, no trailing slash).
std::string endpointPath(const URL& publicAPIRoot, APIResponse::RequestType::PublicAPI endpoint) {
    std::string path = publicAPIRoot.path();
    // A root without a path of its own gives "/", and the endpoint's path starts with a slash too,
    // so keeping both would produce "//mobile/...".
    if (!path.empty() && path.back() == '/') path.pop_back();
    path += APIResponse::RequestType::path(endpoint);
    return path;
}

}  // namespace

std::string_view APIResponse::RequestType::path(PublicAPI endpoint) {
    return endpoint == PublicAPI::failWhale ? "/mobile/server_status/v1" : "/mobile/app_support_status/v1";
}

std::optional<APIResponse::RequestType::PublicAPI> APIResponse::RequestType::publicAPIEndpoint() const {
    if (const auto* endpoint = std::get_if<PublicAPI>(&value_)) return *endpoint;
    return std::nullopt;
}

PublicAPIEndpointPaths::PublicAPIEndpointPaths(const URL& publicAPIRoot)
    : failWhale(endpointPath(publicAPIRoot, APIResponse::RequestType::PublicAPI::failWhale)),
      sunset(endpointPath(publicAPIRoot, APIResponse::RequestType::PublicAPI::sunset)) {}

APIResponse::RequestType classifyRequestType(const URL& requestURL, const URL& publicAPIRoot) {
    return classifyRequestType(requestURL, PublicAPIEndpointPaths(publicAPIRoot));
}

APIResponse::RequestType classifyRequestType(const URL& requestURL, const PublicAPIEndpointPaths& paths) {
    using PublicAPI = APIResponse::RequestType::PublicAPI;
    const std::string requestPath = requestURL.path();
    // The whole path must be equal, so a longer path below an endpoint is classified as an
    // ordinary API request.
    if (requestPath == paths.failWhale) return APIResponse::RequestType::publicAPI(PublicAPI::failWhale);
    if (requestPath == paths.sunset) return APIResponse::RequestType::publicAPI(PublicAPI::sunset);
    return APIResponse::RequestType::api(requestURL);
}

std::optional<APIResponse::ErrorType> classifyErrorType(int statusCode, const std::vector<std::uint8_t>* body) {
    // Checked before the parser object is made; the overload repeats the test because it can also
    // be called directly.
    if (body == nullptr || statusCode == 200) return std::nullopt;
    const ParsedErrorBody parsed(*body);
    return classifyErrorType(statusCode, body, parsed);
}

std::optional<APIResponse::ErrorType> classifyErrorType(int statusCode, const std::vector<std::uint8_t>* body,
                                                        const ParsedErrorBody& parsed) {
    // An absent body and an empty one differ: null gives no error type, while an empty body with
    // status 500 gives other.
    if (body == nullptr || statusCode == 200) return std::nullopt;
    if (statusCode == 403) {
        try {
            // Text that is no JSON is no refusal body either: the decoding
            // error of the text form, which is not reported.
            if (auto refusal = parsed.decoded<CloudFlareGeoIpError>()) {
                return APIResponse::ErrorType::cloudFlareGeoIp(std::move(refusal->error));
            }
        } catch (const Error& error) {
            // A 403 whose JSON is not a geographic refusal is logged, then falls through to other
            // with the raw bytes.
            apiLog().error("Error decoding CloudFlareGeoIpError", {.error = error.clone()});
        }
    }
    return APIResponse::ErrorType::other(*body);
}

APIResponse classifyAPIResponse(const URL& requestURL, int statusCode, const std::vector<std::uint8_t>* body,
                                const URL& publicAPIRoot) {
    return {classifyRequestType(requestURL, publicAPIRoot), statusCode, classifyErrorType(statusCode, body)};
}

APIResponse classifyAPIResponse(const URL& requestURL, int statusCode, const std::vector<std::uint8_t>* body) {
    return classifyAPIResponse(requestURL, statusCode, body, publicAPIURL());
}

}  // namespace nvk
