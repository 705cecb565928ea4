// Fuzz target for the classification of a failed response, a server's
// answer and so outside input: the first byte picks the status (in the
// order of the error-body target of the API coding layer), the rest is
// the body. The body is parsed once and read into every shape the client
// tries (region block, edge error, detail errors, the API's envelope for
// the logout type); besides memory safety the target checks that this
// gives what parsing anew for each shape gives, and the logout and
// renewal rules' promises.

#include "nvk/APIError.h"
#include "nvk/APIResponse.h"
#include "nvk/APIResponseErrorType.h"
#include "nvk/ParsedErrorBody.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace error_classification_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr int kStatuses[] = {400, 401, 403, 404, 408, 422, 429, 451, 500, 502, 503, 504, 200, 201, 302, 0};

}  // namespace error_classification_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace error_classification_fuzz;
    if (size == 0 || size > (1u << 16)) return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const std::vector<std::uint8_t> body(data + 1, data + size);
    static const nvk::URL url = *nvk::URL::parse("https://mobile.norvik.example/backend-api/conversation");

    const nvk::ParsedErrorBody parsed(body);
    const auto errorType = nvk::classifyErrorType(status, &body, parsed);
    const auto error = nvk::APIError::fromFailedResponse(status, body, nvk::APIRequestID("req"), url,
                                                         "application/json", parsed);
    const auto logout = nvk::logoutRequiredErrorType(error, &parsed);

    require(errorType == nvk::classifyErrorType(status, &body));
    require(error == nvk::APIError::fromFailedResponse(status, body, nvk::APIRequestID("req"), url, "application/json"));
    require(logout == nvk::logoutRequiredErrorType(error));

    const bool renewal = nvk::requiresCredentialRenewal(error);
    if (logout || renewal) require(status == 401);
    if (renewal) require(std::holds_alternative<nvk::APIError::ConversationDetail>(error.value()) && !logout);
    if (logout) require(nvk::logoutRequiredErrorTypeFromRawValue(nvk::rawValue(*logout)) == logout);
    return 0;
}
