/*
 * Submits feedback to a fake server and compares the JSON it received with the result the caller
 * gets. Each Rig owns its server and client, so scripts and recorded requests do not carry over
 * between tests or table rows.
 */
#include "BaseAPITestSupport.h"
#include "JSONText.h"
#include "nvk/LoggedOutAPI.h"
#include "nvk/UserFeedbackAPI.h"

#include <gtest/gtest.h>

namespace nvk {
namespace user_feedback_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;

constexpr const char* kPath = "/backend-api/user_feedback/submit_feedback";

UserFeedbackSubmitRequest minimal() {
    return {.userFeedbackDescription = "Slow", .userAgent = "agent", .language = "en", .timestampClient = 1'700'000'000'123};
}

struct Rig {
    Rig() { setUpProcess(); }
    Result<UserFeedbackSubmitResponse> submit(UserFeedbackSubmitRequest request) {
        // The request is captured by value and everything else through the rig, which must
        // therefore outlive the run.
        return run<UserFeedbackSubmitResponse>(
            [&, request]() { return submitUserFeedback(client, request, *URL::parse(server.url("/backend-api"))); });
    }
    FakeAPIServer server;
    std::shared_ptr<LoggedOutAPI> client = LoggedOutAPI::make(testRequestMaker());
};

TEST(UserFeedbackTests, theBodyHoldsWhatIsPresentAndTheAnswerGivesTheIdentifier) {
    Rig rig;
    rig.server.script(kPath, {{.body = R"({"feedback_id":"f-1","extra":true})"}, {.body = R"({"feedback_id":"f-2"})"}});
    const auto first = rig.submit(minimal());
    ASSERT_TRUE(first.isSuccess()) << describe(first.error());
    EXPECT_EQ(first.value()->feedbackId, "f-1");
    // Both sides are made canonical because the expected text has a line break of its own.
    // Comparing the whole body also proves that unset optional fields are left out and not sent as
    // null.
    EXPECT_EQ(test::canonicalJSON(rig.server.requests(kPath).at(0).body),
              test::canonicalJSON(R"({"user_feedback_description":"Slow","user_agent":"agent","language":"en",
                                     "timestamp_client":1700000000123})"));

    auto full = minimal();
    full.viewportSize = UserFeedbackSubmitRequest::ViewportSize{1280, 800};
    full.screenshot = Base64EncodedImageURL::png({1, 2, 3});
    full.appBuildNumber = "42";
    ASSERT_TRUE(rig.submit(full).isSuccess());
    const auto body = rig.server.requests(kPath).at(1).body;
    EXPECT_EQ(test::canonicalJSONMember(body, "viewport_size"), test::canonicalJSON(R"({"width":1280,"height":800})"));
    // The bytes 1, 2, 3 form the six-bit groups 0, 16, 8, 3, which Base64 writes as A, Q, I, D.
    EXPECT_EQ(test::canonicalJSONMember(body, "screenshot"), R"("data:image/png;base64,AQID")");
    EXPECT_EQ(test::canonicalJSONMember(body, "app_build_number"), R"("42")");
}

TEST(UserFeedbackTests, onlyTheConservativeStatusesAreRetriedAndTheIdentifierIsRequired) {
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> script;
        std::size_t requests;
        bool succeeds;
    };
    // A 500 ends after one request, while a 503 is followed by a second request that takes the
    // next scripted answer. The last row answers with "id" in place of "feedback_id": decoding
    // fails, and that is not retried either.
    const Case cases[] = {
        {"500", {{.status = 500}}, 1, false},
        {"503-then-ok", {{.status = 503}, {.body = R"({"feedback_id":"f"})"}}, 2, true},
        {"no-identifier", {{.body = R"({"id":"f"})"}}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.server.script(kPath, c.script);
        const auto result = rig.submit(minimal());
        EXPECT_EQ(result.isSuccess(), c.succeeds);
        EXPECT_EQ(rig.server.requests(kPath).size(), c.requests);
    }
}

}  // namespace user_feedback_tests
}  // namespace nvk
