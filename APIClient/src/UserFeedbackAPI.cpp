/*
 * Submits a user's feedback to the backend and returns the id the backend gives it.
 * submitUserFeedback posts the request through BaseAPI; the encode methods write its body and
 * decode reads the reply.
 */
#include "nvk/UserFeedbackAPI.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"

namespace nvk {

void UserFeedbackSubmitRequest::ViewportSize::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("width", width);
    container.encode("height", height);
}

void UserFeedbackSubmitRequest::encode(Encoder& encoder) const {
    auto container = encoder.container();
    // Keys written with encode are present in every request. Those written with encodeIfPresent
    // are left out when they have no value.
    container.encode("userFeedbackDescription", userFeedbackDescription);
    container.encodeIfPresent("conversationId", conversationId);
    container.encode("userAgent", userAgent);
    container.encode("language", language);
    container.encode("timestampClient", timestampClient.value);
    container.encodeIfPresent("viewportSize", viewportSize);
    container.encodeIfPresent("screenshot", screenshot);
    container.encodeIfPresent("entryPointElementId", entryPointElementId);
    container.encodeIfPresent("appVersion", appVersion);
    container.encodeIfPresent("appDisplayVersion", appDisplayVersion);
    container.encodeIfPresent("appBuildNumber", appBuildNumber);
    container.encodeIfPresent("appCommitHash", appCommitHash);
    container.encodeIfPresent("appPlatform", appPlatform);
    container.encodeIfPresent("appBuildType", appBuildType);
    container.encodeIfPresent("appDeviceModel", appDeviceModel);
    container.encodeIfPresent("appDebugInfo", appDebugInfo);
}

UserFeedbackSubmitResponse UserFeedbackSubmitResponse::decode(Decoder& decoder) {
    // The id is required, so a reply without it fails to decode and the submission ends in an
    // error.
    return UserFeedbackSubmitResponse{decoder.container().decode<std::string>("feedbackId")};
}

// Holds the client by shared pointer, so it lives until the reply is in. The retry policy is the
// conservative one because repeating a post that did arrive could file the same feedback twice.
Async<UserFeedbackSubmitResponse> submitUserFeedback(std::shared_ptr<BaseAPI> client, UserFeedbackSubmitRequest request,
                                                     URL backendRoot) {
    // Named, not braced temporaries of the awaited call (see DeviceCheckAPI.cpp).
    BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::nonIdempotentConservative};
    options.location = SourceLocation{"APIClient/UserFeedbackAPI", 0, "submitUserFeedback(_:)"};
    // A root whose path is /api gives /api/user_feedback/submit_feedback.
    URL url = backendRoot.appendingPathComponent("user_feedback").appendingPathComponent("submit_feedback");
    co_return co_await client->post<UserFeedbackSubmitResponse>(request, std::move(url), std::move(options));
}

}  // namespace nvk
