// Fuzz target for a failed response's body, a server's answer and so
// outside input: the first byte picks the status, the rest is the body. It
// goes through APIError::fromFailedResponse (CloudflareError, then the four
// ConversationDetailError shapes, then the plain `code` case) and the
// response classification, as the API client will use them. Besides memory
// safety it checks their promises: the case matches what each body type
// says of the bytes on its own, a `code` error keeps the bytes and carries
// well-formed UTF-8 text, and descriptions and equality hold for every
// case. The descriptions read the English string table the build wrote,
// through a main bundle in the build tree, as the tests do.

#include "nvk/APICoding.h"
#include "nvk/APIError.h"
#include "nvk/APIResponse.h"
#include "nvk/Bundle.h"
#include "nvk/CompressedStringsBundle.h"
#include "nvk/SmallStrings.h"
#include "nvk/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace error_body_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

template <class T>
bool decodes(std::string_view text) {
    try {
        (void)nvk::APICoding::decoder().decode<T>(text);
        return true;
    } catch (const nvk::Error&) {
        return false;
    }
}

void configureStringsOnce() {
    static const bool configured = [] {
        nvk::Bundle::setMain(nvk::Bundle::at(std::filesystem::path(NVK_ERROR_BODY_FUZZ_MAIN_BUNDLE)));
        const auto bundle = nvk::compressedStringsBundle();
        require(bundle != nullptr);
        require(nvk::SmallStrings::shared().configure(bundle).localeIdentifier == "en");
        return true;
    }();
    (void)configured;
}

constexpr int kStatuses[] = {400, 401, 403, 404, 408, 422, 429, 451, 500, 502, 503, 504, 200, 201, 302, 0};

}  // namespace error_body_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace error_body_fuzz;
    configureStringsOnce();
    if (size == 0 || size > (1u << 16)) return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const std::vector<std::uint8_t> body(data + 1, data + size);
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    static const nvk::URL url = *nvk::URL::parse("https://mobile.norvik.example/backend-api/conversation");

    const auto error = nvk::APIError::fromFailedResponse(status, body, nvk::APIRequestID("req"), url, "application/json");
    const bool isCloudflare = decodes<nvk::CloudflareError>(text);
    const bool isDetail = !isCloudflare && decodes<nvk::ConversationDetailError>(text);
    require(std::holds_alternative<nvk::APIError::Cloudflare>(error.value()) == isCloudflare);
    require(std::holds_alternative<nvk::APIError::ConversationDetail>(error.value()) == isDetail);
    if (const auto* code = std::get_if<nvk::APIError::Code>(&error.value())) {
        require(code->data == body);
        require(nvk::isWellFormedUTF8(code->response));
    }
    require(error.statusCode() == status);
    require(error.code() == status);
    require(error == error);
    require(!error.localizedDescription().empty());

    const auto response = nvk::classifyAPIResponse(url, status, &body);
    if (status == 200) require(!response.errorType);
    if (response.errorType && response.errorType->otherBody()) require(*response.errorType->otherBody() == body);
    return 0;
}
