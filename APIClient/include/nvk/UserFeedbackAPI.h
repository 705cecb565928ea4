#pragma once
// User feedback: a user's text, optionally with a screenshot and the
// viewport size, with facts about the build and device, posted to
// "/user_feedback/submit_feedback" under the backend root on any client of
// the BaseAPI family (with that client's headers and hooks). The server
// answers with the identifier it stored the feedback under.

#include "nvk/Async.h"
#include "nvk/Base64EncodedImageURL.h"
#include "nvk/BaseAPI.h"
#include "nvk/Milliseconds.h"
#include "nvk/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class Decoder;
class Encoder;

// Absent optionals are left out of the body.
struct UserFeedbackSubmitRequest {
    struct ViewportSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        void encode(Encoder& encoder) const;
    };
    std::string userFeedbackDescription;
    std::optional<std::string> conversationId{};
    std::string userAgent;
    std::string language;
    Milliseconds timestampClient{};
    std::optional<ViewportSize> viewportSize{};
    std::optional<Base64EncodedImageURL> screenshot{};
    std::optional<std::string> entryPointElementId{};
    std::optional<std::string> appVersion{};
    std::optional<std::string> appDisplayVersion{};
    std::optional<std::string> appBuildNumber{};
    std::optional<std::string> appCommitHash{};
    std::optional<std::string> appPlatform{};
    std::optional<std::string> appBuildType{};
    std::optional<std::string> appDeviceModel{};
    std::optional<std::string> appDebugInfo{};
    void encode(Encoder& encoder) const;
};

struct UserFeedbackSubmitResponse {
    std::string feedbackId;
    static UserFeedbackSubmitResponse decode(Decoder& decoder);
};

// A JSON POST (60 s, retry policy nonIdempotentConservative) on client to
// backendRoot + "/user_feedback/submit_feedback".
Async<UserFeedbackSubmitResponse> submitUserFeedback(std::shared_ptr<BaseAPI> client, UserFeedbackSubmitRequest request,
                                                     URL backendRoot = BaseAPI::backendAPIURL());

}  // namespace nvk
