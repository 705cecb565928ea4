/*
 * Checks how a BaseAPI client classifies HTTP answers, stores and publishes them, turns them into
 * errors, and decides that an error must log the user out. The first three tests hand answers
 * straight to publishAPIResponse and read them back through lastAPIResponse or its publisher. The
 * mapping test builds errors with makeAPIError and needs no server, while the last two send
 * requests to a scripted server and watch the errors, log events and hook calls that follow. The
 * logout hook, its latch and the single sign-on switch are static, so a test that changes them has
 * to put them back.
 */
#include "BaseAPITestSupport.h"
#include "nvk/APIEndpointRoots.h"
#include "nvk/APIResponseErrorType.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/ParsedErrorBody.h"
#include "nvk/Sink.h"
#include "nvk/URLResponse.h"
#include "nvk/UserAgent.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace nvk {
namespace response_handling_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;
using Logout = LogoutRequiredErrorType;

BaseAPI::Bytes bytes(std::string_view text) { return BaseAPI::Bytes(text.begin(), text.end()); }

// Runs the main executor before reading, because a client whose publisher has been handed out
// stores the response in a main-executor job; without that step the read would return the previous
// response.
std::optional<APIResponse> published(BaseAPI& client, const URL& url, int status, const BaseAPI::Bytes* body) {
    client.publishAPIResponse(url, status, body);
    MainExecutor::shared().runUntilIdle();
    return client.lastAPIResponse();
}

// Whatever is neither an API URL nor failWhale is printed as "sunset", so a further kind of public
// endpoint would need its own branch here to be told apart.
std::string requestTypeOf(const APIResponse& response) {
    if (const auto* url = response.requestType.apiURL()) return "api " + url->absoluteString();
    return response.requestType.publicAPIEndpoint() == APIResponse::RequestType::PublicAPI::failWhale ? "failWhale"
                                                                                                       : "sunset";
}

TEST(ResponseHandlingTests, responsesAreClassifiedByPathStatusAndBody) {
    setUpProcess();
    // Drops events that earlier work left behind, so that the check for no events at the end
    // speaks for this test alone.
    takeEvents("api");
    auto client = TestClient::make();
    const auto root = publicAPIURL();
    const auto status = *URL::parse(root.absoluteString() + "/mobile/server_status/v1");
    // Same path as the status URL but with another host and a query: the failWhale row for it
    // passes only if neither of them takes part in the match.
    const auto otherHost = *URL::parse("https://elsewhere.example" + root.percentEncodedPath() + "/mobile/server_status/v1?x=1");
    const auto support = *URL::parse(root.absoluteString() + "/mobile/app_support_status/v1");
    const auto other = *URL::parse("https://mobile.example/backend-api/me");
    const auto geo = bytes(R"({"error": {"message": "m", "code": "unsupported_country_region_territory"}})");
    const auto text = bytes("blocked");
    const BaseAPI::Bytes empty;
    struct Case {
        URL url;
        int status;
        // A pointer, so that no body at all (null) stays distinct from an empty one: the 500 row
        // without a body expects "none", the 204 row with an empty body expects "other 0".
        const BaseAPI::Bytes* body;
        std::string requestType;
        std::string errorType;  // "none", "geo", "other <n bytes>"
    };
    // A 200 carries no error type even when it has a body, yet the 204 row does, so the line is
    // drawn at 200 and not at the whole 2xx range. The two 403 rows differ only in their body: the
    // recognised country code gives "geo", and plain text is kept as its 7 bytes.
    const Case cases[] = {
        {status, 503, &text, "failWhale", "other 7"},
        {otherHost, 503, nullptr, "failWhale", "none"},
        {support, 200, &text, "sunset", "none"},
        {other, 200, &text, "api " + other.absoluteString(), "none"},
        {other, 204, &empty, "api " + other.absoluteString(), "other 0"},
        {other, 500, nullptr, "api " + other.absoluteString(), "none"},
        {other, 403, &geo, "api " + other.absoluteString(), "geo"},
        {other, 403, &text, "api " + other.absoluteString(), "other 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.absoluteString() + " " + std::to_string(c.status));
        const auto response = published(*client, c.url, c.status, c.body);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(requestTypeOf(*response), c.requestType);
        EXPECT_EQ(response->statusCode, c.status);
        std::string errorType = "none";
        // The next check overwrites this result, so the "geo" row passes only if otherBody is null
        // for a recognised geo error.
        if (response->errorType && response->errorType->cloudFlareGeoIpDetail()) errorType = "geo";
        if (response->errorType && response->errorType->otherBody()) {
            errorType = "other " + std::to_string(response->errorType->otherBody()->size());
        }
        EXPECT_EQ(errorType, c.errorType);
    }
    EXPECT_TRUE(takeEvents("api").empty());
}

// Responses published faster than the main executor runs reach it in
// order, every one of them (repeats included) while someone listens.
TEST(ResponseHandlingTests, aBurstOfResponsesIsPublishedInOrderOnTheMainExecutor) {
    setUpProcess();
    auto client = TestClient::make();
    const auto first = *URL::parse("https://mobile.example/backend-api/first");
    const auto second = *URL::parse("https://mobile.example/backend-api/second");
    std::vector<std::pair<std::string, int>> seen;
    // Subscribing delivers the current value at once. For a new client that value is empty, and
    // the test for it keeps it out of the list.
    auto subscription = sink(client->lastAPIResponsePublisher(), [&](const std::optional<APIResponse>& response) {
        if (response) seen.emplace_back(requestTypeOf(*response), response->statusCode);
    });
    // Holds the same URL and status twice in a row, so that dropping repeats would shorten the
    // list, and ends on the first URL again, so that a changed order would show.
    const std::pair<URL, int> burst[] = {{first, 200}, {second, 500}, {second, 500}, {first, 204}};
    std::thread publisher([&] {
        for (const auto& [url, status] : burst) client->publishAPIResponse(url, status, nullptr);
    });
    // Once the thread is joined all four publishes have happened, so an empty list below means
    // delivery is waiting for the main executor and not that the thread is slow.
    publisher.join();
    EXPECT_TRUE(seen.empty());  // nothing before the main executor runs
    MainExecutor::shared().runUntilIdle();
    const std::vector<std::pair<std::string, int>> expected{{"api " + first.absoluteString(), 200},
                                                            {"api " + second.absoluteString(), 500},
                                                            {"api " + second.absoluteString(), 500},
                                                            {"api " + first.absoluteString(), 204}};
    EXPECT_EQ(seen, expected);
    subscription.cancel();
    // Unheard: the stored response follows the last one published.
    EXPECT_EQ(published(*client, second, 503, nullptr)->statusCode, 503);
    EXPECT_EQ(published(*client, second, 503, nullptr)->statusCode, 503);
    // Only the URL differs from the call before. The status alone could not show whether this
    // response replaced the stored one, so the URL is compared instead.
    EXPECT_EQ(published(*client, first, 503, nullptr)->requestType.apiURL()->absoluteString(), first.absoluteString());
}

// Until its publisher is handed out nobody can watch a client's last
// response, so it is stored at once without a main-executor job; from then
// on each one reaches the subscribers through the main executor, after what
// was stored before.
TEST(ResponseHandlingTests, anUnobservedClientStoresItsLastResponseWithoutAMainExecutorJob) {
    setUpProcess();
    // Runs jobs left over from earlier tests, as the pending count checked below covers the whole
    // shared executor and not just this client.
    MainExecutor::shared().runUntilIdle();
    auto client = TestClient::make();
    const auto first = *URL::parse("https://mobile.example/backend-api/first");
    const auto second = *URL::parse("https://mobile.example/backend-api/second");
    // Publishes from a thread of its own, so the immediate store cannot be explained by already
    // being on the main executor. The join makes the store visible to the reads that follow.
    const auto publishElsewhere = [&](const URL& url, int status) {
        std::thread publisher([&] { client->publishAPIResponse(url, status, nullptr); });
        publisher.join();
    };
    publishElsewhere(first, 500);
    publishElsewhere(second, 502);
    EXPECT_EQ(MainExecutor::shared().pendingJobCount(), 0u);
    ASSERT_TRUE(client->lastAPIResponse().has_value());
    EXPECT_EQ(client->lastAPIResponse()->statusCode, 502);
    EXPECT_EQ(client->lastAPIResponse()->requestType.apiURL()->absoluteString(), second.absoluteString());

    std::vector<int> seen;
    auto subscription = sink(client->lastAPIResponsePublisher(), [&](const std::optional<APIResponse>& response) {
        // An empty response is recorded as 0 and not skipped, so an unexpected empty delivery
        // would show up in the list.
        seen.push_back(response ? response->statusCode : 0);
    });
    EXPECT_EQ(seen, std::vector<int>{502});  // the stored one, on subscription
    publishElsewhere(first, 204);
    EXPECT_EQ(seen, std::vector<int>{502});  // nothing before the main executor runs
    // The stored value lags together with the subscribers: both keep 502 until the main executor
    // runs, then both move to 204.
    EXPECT_EQ(client->lastAPIResponse()->statusCode, 502);
    MainExecutor::shared().runUntilIdle();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(seen, (std::vector<int>{502, 204}));
    EXPECT_EQ(client->lastAPIResponse()->statusCode, 204);
}

TEST(ResponseHandlingTests, errorsMapToTheirShapeAndLogoutType) {
    setUpProcess();
    const auto url = *URL::parse("https://mobile.example/backend-api/conversation");
    struct Case {
        int status;
        const char* body;
        const char* caseName;
        std::optional<Logout> logout;
        bool renewal;
    };
    // Status and body decide together. A token_invalidated body forces a logout at 401 but not at
    // 403, and token_expired asks for renewal at 401 and for nothing at 403. In the flat "error"
    // form the type counts only when the code is null: token_revoked as type with
    // token_invalidated as code gives tokenInvalidated. A body that is not JSON still yields a
    // "code" error, without a logout.
    const Case cases[] = {
        {401, R"({"detail": {"error": {"message": "m", "code": "token_invalidated"}}})", "conversationDetail",
         Logout::tokenInvalidated, false},
        {401, R"({"detail": {"error": {"message": "m", "code": "token_revoked"}}})", "conversationDetail",
         Logout::tokenRevoked, false},
        {401, R"({"detail": {"error": {"message": "m", "code": "brand_new"}}})", "conversationDetail", std::nullopt, false},
        {401, R"({"detail": {"code": "require_sso_login"}})", "conversationDetail", Logout::ssoLoginRequired, false},
        {401, R"({"detail": {"code": "token_expired"}})", "conversationDetail", std::nullopt, true},
        {403, R"({"detail": {"code": "token_expired"}})", "conversationDetail", std::nullopt, false},
        {403, R"({"detail": {"error": {"message": "m", "code": "token_invalidated"}}})", "conversationDetail",
         std::nullopt, false},
        {401, R"({"error": {"message": "x", "type": "token_revoked", "code": null}})", "code", Logout::tokenRevoked,
         false},
        {401, R"({"error": {"message": "x", "type": "token_revoked", "code": "token_invalidated"}})", "code",
         Logout::tokenInvalidated, false},
        {401, R"({"error": {"message": "x", "code": "require_sso_login"}})", "code", Logout::ssoLoginRequired, false},
        {401, R"({"error": {"message": "x", "code": "other"}})", "code", std::nullopt, false},
        {401, "not json", "code", std::nullopt, false},
        {401, R"({"cf_details": "blocked"})", "cloudflare", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const HTTPURLResponse response(url, c.status, {{"x-nvk-request-id", "req-1"}});
        const auto body = bytes(c.body);
        const ParsedErrorBody parsed(body);
        const auto error = BaseAPI::makeAPIError(response, body, url, &parsed);
        // The parsed body is optional. Passing it in must give the same error as letting
        // makeAPIError work from the bytes, and the two logout checks below hold the same rule for
        // logoutRequiredErrorType.
        EXPECT_EQ(error, BaseAPI::makeAPIError(response, body, url));
        EXPECT_EQ(error.caseName(), c.caseName);
        EXPECT_EQ(logoutRequiredErrorType(error), c.logout);
        EXPECT_EQ(logoutRequiredErrorType(error, &parsed), c.logout);
        EXPECT_EQ(requiresCredentialRenewal(error), c.renewal);
    }
    // Each type must survive the trip to its raw value and back; a string that is no raw value,
    // such as one with a capital first letter, gives an empty result and not a default.
    for (auto type : {Logout::tokenInvalidated, Logout::tokenRevoked, Logout::ssoLoginRequired}) {
        EXPECT_EQ(logoutRequiredErrorTypeFromRawValue(rawValue(type)), type);
    }
    EXPECT_EQ(logoutRequiredErrorTypeFromRawValue("TokenRevoked"), std::nullopt);
}

// Member order matters: the subscription reads the client and pushes into the published list, so
// both must be built before it, and it is destroyed before them. Its callback holds the fixture's
// address, so a fixture must stay where it was created.
struct LogoutFixture {
    FakeAPIServer server;
    std::shared_ptr<TestClient> client = TestClient::make();
    std::vector<APIError> published;
    AnyCancellable subscription = sink(client->errorsSubject(), [this](const APIError& e) { published.push_back(e); });
    std::shared_ptr<int> hookCalls = std::make_shared<int>(0);

    // The hook is static and can outlive the fixture, so it captures its own share of the counter
    // and not the fixture itself. It also checks that it is called on the main executor.
    void armHook() {
        BaseAPI::setOnLogoutRequired([calls = hookCalls](const APIError&) -> Async<void> {
            EXPECT_TRUE(MainExecutor::shared().isCurrent());
            ++*calls;
            co_return;
        });
    }
    // Sends one GET and returns its error as text. The error is read without asking whether the
    // call succeeded, so the path must be scripted to fail. Retry waits go to a virtual sleep, so
    // a retrying policy does not slow the test down.
    std::string request(const std::string& path, const std::string& query = "", BaseAPI::RetryPolicy policy = BaseAPI::RetryPolicy::none) {
        VirtualSleep sleep;
        const auto url = *URL::parse(server.url(path) + query);
        const auto outcome = run<BaseAPI::Bytes>([&] {
            return client->getData(url, BaseAPI::ContentType::json(), {.retryPolicy = policy, .sleep = sleep.function()});
        });
        return describe(outcome.error());
    }
};

const char* const kInvalidated = R"({"detail": {"error": {"message": "m", "code": "token_invalidated"}}})";

TEST(ResponseHandlingTests, aForcedLogoutIsLoggedEveryTimeAndHookedOnceUntilReArmed) {
    setUpProcess();
    LogoutFixture f;
    f.armHook();
    // One scripted answer serves all four requests this test makes to the path.
    f.server.script("/scripted/me", {ScriptedResponse{.status = 401, .body = kInvalidated}});
    takeEvents("api");

    EXPECT_EQ(f.request("/scripted/me", "?secret=1#frag"), "APIError conversationDetail 401");
    ASSERT_EQ(f.published.size(), 1u);
    EXPECT_EQ(f.published[0].caseName(), "conversationDetail");
    EXPECT_EQ(*f.hookCalls, 1);
    EXPECT_TRUE(BaseAPI::hasRequestedLogout());
    auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    // The query is left out of the logged URL while the fragment stays, so "secret=1" does not
    // appear in the message or in the URL attribute.
    const auto expectedURL = f.server.url("/scripted/me") + "#frag";
    EXPECT_EQ(events[0].message, "Received token invalidation error from GET " + expectedURL);
    EXPECT_EQ(events[0].level, LogLevel::error);
    ASSERT_TRUE(events[0].attributes.has_value());
    // This reference, and the helper that uses it, point into the events vector, so neither may be
    // used once that vector is reassigned further down.
    const auto& attributes = *events[0].attributes;
    const auto text = [&](const char* key) {
        const auto found = attributes.find(key);
        return found != attributes.end() && found->second.stringValue() ? *found->second.stringValue() : std::string("-");
    };
    EXPECT_EQ(text("ios.api.logout_error_type"), "tokenInvalidated");
    EXPECT_EQ(text("ios.api.url"), expectedURL);
    EXPECT_EQ(text("ios.api.method"), "GET");
    EXPECT_EQ(text("ios.api.path"), "/scripted/me");
    EXPECT_EQ(text("ios.api.user_agent"), userAgent());
    // A first attempt leaves the key out altogether; it is not logged as false.
    EXPECT_EQ(attributes.count("ios.api.is_retry"), 0u);

    // While the latch is set, only the entry.
    EXPECT_EQ(f.request("/scripted/me"), "APIError conversationDetail 401");
    EXPECT_EQ(*f.hookCalls, 1);
    EXPECT_EQ(takeEvents("api").size(), 1u);

    // Assigning the hook re-arms it.
    f.armHook();
    EXPECT_EQ(f.request("/scripted/me"), "APIError conversationDetail 401");
    EXPECT_EQ(*f.hookCalls, 2);
    takeEvents("api");

    // Without a hook: reported, and the latch still moves.
    BaseAPI::setOnLogoutRequired(nullptr);
    EXPECT_EQ(f.request("/scripted/me"), "APIError conversationDetail 401");
    events = takeEvents("api");
    // The first event is the usual error entry and the second reports the absent hook, so the
    // order of the two is part of the check.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, "assertion");
    EXPECT_EQ(events[1].message, "onLogoutRequired should be set to correctly log the user out");
    EXPECT_TRUE(BaseAPI::hasRequestedLogout());
    // The latch is static and outlives the fixture, so it is cleared for whichever test runs next.
    BaseAPI::resetHasRequestedLogout();
}

TEST(ResponseHandlingTests, singleSignOnForcesALogoutOnlyWhenEnabledAndRetriesAreMarked) {
    setUpProcess();
    LogoutFixture f;
    f.armHook();
    f.server.script("/scripted/sso", {ScriptedResponse{.status = 401, .body = R"({"detail": {"code": "require_sso_login"}})"}});
    takeEvents("api");
    EXPECT_EQ(f.request("/scripted/sso"), "APIError conversationDetail 401");
    // With the switch off the caller still gets the 401, but nothing is hooked or logged. The
    // mapping test shows logoutRequiredErrorType naming this error a logout regardless, so the
    // switch applies later, where the logout is acted on.
    EXPECT_EQ(*f.hookCalls, 0);
    EXPECT_TRUE(takeEvents("api").empty());

    BaseAPI::setIsSSOLoginRequiredLogoutEnabled(true);
    EXPECT_EQ(f.request("/scripted/sso"), "APIError conversationDetail 401");
    EXPECT_EQ(*f.hookCalls, 1);
    EXPECT_EQ(takeEvents("api").size(), 1u);
    BaseAPI::setIsSSOLoginRequiredLogoutEnabled(false);

    // A retried attempt carries "is_retry".
    f.armHook();
    // Answering true lets the first 401 be tried again even though the request uses the policy
    // "none". That first failure logs nothing, so the single event below belongs to the second
    // attempt.
    f.client->credentialAnswer = [](int) { return true; };
    f.server.script("/scripted/retry", {ScriptedResponse{.status = 401, .body = kInvalidated}});
    EXPECT_EQ(f.request("/scripted/retry"), "APIError conversationDetail 401");
    const auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    const auto found = events[0].attributes->find("ios.api.is_retry");
    ASSERT_NE(found, events[0].attributes->end());
    EXPECT_EQ(*found->second.boolValue(), true);
    BaseAPI::setOnLogoutRequired(nullptr);
    BaseAPI::resetHasRequestedLogout();
}

}  // namespace response_handling_tests
}  // namespace nvk
