#include "BaseAPITestSupport.h"
#include "EventSourceTestSupport.h"
#include "FakeAPIServer.h"
#include "nvk/APIError.h"
#include "nvk/BaseAPIEventStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace base_api_event_stream_tests {

using Outcome = test_support::EventStreamOutcome<JSONValue>;

struct Question {
    std::string questionText;
    void encode(Encoder& encoder) const { encoder.container().encode("questionText", questionText); }
};

Async<Outcome> streamed(std::shared_ptr<BaseAPI> client, URL url, BaseAPI::Method method,
                        std::optional<Question> body, EventStreamOptions options) {
    // No co_await inside a conditional expression: GCC 12 mishandles the
    // temporaries of its branches.
    if (body) {
        auto stream = co_await streamEvents<JSONValue>(*client, std::move(url), method, *body, std::move(options));
        co_return co_await test_support::collectEventStream(std::move(stream));
    }
    auto stream = co_await streamEvents<JSONValue>(*client, std::move(url), method, std::move(options));
    co_return co_await test_support::collectEventStream(std::move(stream));
}

class BaseAPIEventStreamTests : public ::testing::Test {
protected:
    void SetUp() override { base_api_test_support::setUpProcess(); }

    Result<Outcome> stream(const std::string& path, EventStreamOptions options = {},
                           BaseAPI::Method method = BaseAPI::Method::get, std::optional<Question> body = {}) {
        auto client = base_api_test_support::TestClient::make();
        options.sleep = sleep.function();
        const URL url = *URL::parse(server.url(path));
        return base_api_test_support::run<Outcome>(
            [client, url, method, body, options] { return streamed(client, url, method, body, options); });
    }

    static test::ScriptedResponse eventStream(std::vector<std::string> pieces, bool cut = false) {
        return {.contentType = "text/event-stream", .cutConnection = cut, .pieces = test::piecesOf(pieces)};
    }

    test::FakeAPIServer server;
    base_api_test_support::VirtualSleep sleep;
};

TEST_F(BaseAPIEventStreamTests, theRequestsAreEventStreamRequestsAsTheServerReceivesThem) {
    struct Case {
        const char* name;
        BaseAPI::Method method;
        std::optional<Question> body;
        std::string expectedBody;
    };
    const std::vector<Case> cases = {
        {"GET without body", BaseAPI::Method::get, std::nullopt, ""},
        {"POST with a snake_case body", BaseAPI::Method::post, Question{"why"}, R"({"question_text":"why"})"},
        {"PATCH without body", BaseAPI::Method::patch, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/stream-") + std::string(BaseAPI::rawValue(c.method));
        server.script(path, {eventStream({"data: {}\n", "data: [DONE]\n"})});
        EventStreamOptions options;
        options.headers = {{"Accept", "application/json"}, {"Cache-Control", "max-age=5"}, {"X-Caller", "yes"}};
        const auto outcome = stream(path, options, c.method, c.body);
        ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
        EXPECT_EQ(outcome.value()->messages.size(), 1u);
        const auto received = server.requests(path);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, BaseAPI::rawValue(c.method));
        EXPECT_EQ(received[0].header("Accept"), "text/event-stream");
        EXPECT_EQ(received[0].header("Cache-Control"), "no-cache");
        EXPECT_EQ(received[0].header("X-Caller"), "yes");
        EXPECT_EQ(received[0].body, c.expectedBody);
    }
}

TEST_F(BaseAPIEventStreamTests, theBuiltRequestTakesTheTimeOutAndTheDebugQueryOnlyWhenBothAllow) {
    const URL url = *URL::parse("https://api.example/backend-api/stream?a=1");
    EventStreamOptions options;
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).timeoutInterval, 60.0);
    options.timeout = Duration::milliseconds(2500);
    options.allowsDebugQuery = true;
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).timeoutInterval, 2.5);
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url, url);
    BaseAPI::setIsStreamingDebugEnabled(true);
    const auto debug = makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url;
    options.allowsDebugQuery = false;
    const auto notAllowed = makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url;
    BaseAPI::setIsStreamingDebugEnabled(false);
    EXPECT_EQ(debug.absoluteString(), "https://api.example/backend-api/stream?a=1&debug=true");
    EXPECT_EQ(notAllowed, url);
}

TEST_F(BaseAPIEventStreamTests, linesCutAnywhereAndCRLFTerminatorsGiveTheSameMessages) {
    server.script("/scripted/cut", {eventStream({"\xEF\xBB", "\xBF" "event: greet\r", "\ndata: {\"a\"", ":1}\r\n\r\n",
                                                 ": ping\rdata: {\"a\":2}\r", "\n", "data: [DONE]\r\n"})});
    const auto outcome = stream("/scripted/cut");
    ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
    ASSERT_EQ(outcome.value()->error, nullptr) << base_api_test_support::describe(outcome.value()->error);
    const auto& messages = outcome.value()->messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].event, "greet");
    EXPECT_EQ(messages[0].data, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(messages[1].data, JSONValue::object({{"a", 2}}));
}

TEST_F(BaseAPIEventStreamTests, aBrokenOrRedirectedStreamFailsThroughTheStream) {
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        std::size_t messages;
        std::string domain;
    };
    const std::vector<Case> cases = {
        {"cut connection", eventStream({"data: {}\n", "data: {}\n"}, true), 2, "NSURLErrorDomain"},
        {"ended without the marker", eventStream({"data: {}\n"}), 1, "NSURLErrorDomain"},
        {"web-socket upgrade", eventStream({"{\"wss_url\":\"wss://socket.example/x\"}\n", "data: {}\n"}), 0,
         "APIClient.EventSourceLineError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("/scripted/broken", {c.response});
        const auto outcome = stream("/scripted/broken");
        ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
        EXPECT_EQ(outcome.value()->messages.size(), c.messages);
        ASSERT_NE(outcome.value()->error, nullptr);
        EXPECT_EQ(outcome.value()->error->domain(), c.domain);
        if (const auto* upgrade = outcome.value()->error->as<EventSourceLineError>()) {
            EXPECT_EQ(std::get<0>(upgrade->value).raw, "{\"wss_url\":\"wss://socket.example/x\"}");
        }
    }
}

TEST_F(BaseAPIEventStreamTests, anErrorResponseFailsTheOperationWithItsAPIErrorAfterRetries) {
    server.script("/scripted/unavailable", {{.status = 503, .body = R"({"detail":"busy"})"}});
    const auto outcome = stream("/scripted/unavailable");
    ASSERT_FALSE(outcome.isSuccess());
    const auto* apiError = dynamic_cast<const APIError*>(outcome.error().get());
    ASSERT_NE(apiError, nullptr) << base_api_test_support::describe(outcome.error());
    EXPECT_EQ(apiError->statusCode(), 503);
    EXPECT_EQ(server.requests("/scripted/unavailable").size(), 4u);
    EXPECT_EQ(sleep.seconds(), (std::vector<double>{0.5, 1.0, 2.0}));
}

}  // namespace base_api_event_stream_tests
