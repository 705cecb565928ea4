/*
 * Supplies the two loggers used for authentication and writes a line for each traced request and
 * response. URLs pass through urlText first, so query items stay out of the log, and the session
 * and body arguments are ignored.
 */
#include "nvk/AuthLog.h"

#include "nvk/URLError.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"
#include "nvk/URLUtilities.h"

namespace nvk {

const Log& authLog() {
    // Allocated once and never deleted, so code that runs during static destruction can still log.
    static const Log* log = new Log("auth");
    return *log;
}

const Log& auth0Log() {
    static const Log* log = new Log("auth0");
    return *log;
}

std::string Auth0Logger::urlText(const URL* url) {
    if (!url) return "(nil)";
    auto stripped = withoutQueryItems(*url);
    return stripped ? stripped->absoluteString() : std::string("(nil)");
}

void Auth0Logger::trace(const URLRequest& request, const URLSession&) {
    auth0Log().info("Request to " + urlText(&request.url), {}, LogCallSite("Auth/Log", 20, "trace(request:session:)"));
}

void Auth0Logger::trace(const URLResponse* response, const std::vector<std::uint8_t>&) {
    const LogCallSite site("Auth/Log", 24, "trace(response:data:)");
    // A null response and a non-HTTP one both take the unknown branch; only the latter has a URL
    // to print.
    const auto* http = response ? response->asHTTP() : nullptr;
    if (!http) {
        auth0Log().info("Got unknown response from " + urlText(response ? &response->url() : nullptr), {}, site);
        return;
    }
    auto message = "Response from " + urlText(&http->url()) + ": " + std::to_string(http->statusCode());
    // The status decides the level: a response that maps to a URLError is logged as an error with
    // a clone attached, the rest as info.
    if (auto error = URLError::fromResponse(*http)) {
        auth0Log().error(std::move(message), {.error = error->clone()}, site);
    } else {
        auth0Log().info(std::move(message), {}, site);
    }
}

void Auth0Logger::trace(const URL&, std::string_view) {}

}  // namespace nvk
