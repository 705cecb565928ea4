/*
 * Builds errors of the URL error domain and judges a response by its status, giving no error for a
 * success.
 */
#include "nvk/URLError.h"

#include "nvk/URLResponse.h"

namespace nvk {

URLError::URLError(Code code, std::string description, ErrorUserInfo userInfo, ErrorPtr underlying)
    : Error(std::string(kURLErrorDomain), static_cast<std::int64_t>(code), std::move(description),
            std::move(userInfo), std::move(underlying)) {}

std::optional<std::string> URLError::failingURLString() const {
    const auto it = userInfo().find(kFailingURLStringKey);
    if (it == userInfo().end()) return std::nullopt;
    return it->second;
}

// A response that is not HTTP has no status to judge and gives badServerResponse, as does a status
// outside 200 to 299 without a case below, such as 302 or 500.
std::optional<URLError> URLError::fromResponse(const URLResponse& response) {
    const auto* http = response.asHTTP();
    if (!http) return URLError(Code::badServerResponse);
    const int status = http->statusCode();
    if (status >= 200 && status <= 299) return std::nullopt;
    switch (status) {
        case 404: return URLError(Code::fileDoesNotExist);
        case 503: return URLError(Code::resourceUnavailable);
        case 504: return URLError(Code::timedOut);
        default: return URLError(Code::badServerResponse);
    }
}

}  // namespace nvk
