/*
 * Runs the registration call and the shadow ping against a fake server, and checks which addresses
 * may be opened as a web socket. Each test scripts an answer for a path, runs the call and then
 * reads back the recorded requests or log events. The fixture ties these together: root() points
 * calls at its server, and options() hands them its own sleep for the waits between retries.
 */
#include "BaseAPITestSupport.h"
#include "FakeAPIServer.h"
#include "nvk/APIError.h"
#include "nvk/URLError.h"
#include "nvk/WebSocketRegisterAPI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace web_socket_register_api_tests {

class WebSocketRegisterAPITests : public ::testing::Test {
protected:
    void SetUp() override { base_api_test_support::setUpProcess(); }

    URL root() const { return *URL::parse(server.url("/scripted/backend-api")); }
    BaseAPI::RequestOptions options() { return {.sleep = sleep.function()}; }

    test::FakeAPIServer server;
    base_api_test_support::VirtualSleep sleep;
    std::shared_ptr<base_api_test_support::TestClient> client = base_api_test_support::TestClient::make();
};

TEST_F(WebSocketRegisterAPITests, registrationDecodesTheAddressAndRetriesAsStandard) {
    const std::string path = "/scripted/backend-api/hurlow/ws/user";
    // The first request uses up the 503 and the retry gets the second answer, hence two recorded
    // requests. The unknown member "extra" must not disturb decoding.
    server.script(path, {{.status = 503}, {.body = R"({"websocket_url":"wss://socket.example/u?t=1","extra":[1]})"}});
    const auto result = base_api_test_support::run<WebSocketRegisterResponse>(
        [this] { return registerWebSocket(*client, root(), options()); });
    ASSERT_TRUE(result.isSuccess()) << base_api_test_support::describe(result.error());
    EXPECT_EQ(result.value()->websocketURL.absoluteString(), "wss://socket.example/u?t=1");
    const auto received = server.requests(path);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].body, "");
}

TEST_F(WebSocketRegisterAPITests, anUndecodableRegistrationIsLoggedWithItsURLAndThrown) {
    const std::string path = "/scripted/backend-api/hurlow/ws/user";
    // The three bodies are a value of the wrong type, a missing key and text that is no JSON; they
    // must all end in the same error domain and the same log record.
    for (const char* body : {R"({"websocket_url":7})", R"({"other":"x"})", "not json"}) {
        SCOPED_TRACE(body);
        server.script(path, {{.body = body}});
        (void)base_api_test_support::takeEvents("api");
        const auto result = base_api_test_support::run<WebSocketRegisterResponse>(
            [this] { return registerWebSocket(*client, root(), options()); });
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->domain(), "NSCocoaErrorDomain");
        // Earlier events were drained just before the call, so a count of one belongs to this body
        // alone.
        const auto events = base_api_test_support::takeEvents("api");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "Cannot decode object of type WebSocketRegisterResponse.");
        EXPECT_EQ(*events[0].attributes->at("ios.request_url").stringValue(), server.url(path));
    }
}

TEST_F(WebSocketRegisterAPITests, theShadowPingPostsItsIdOnceWhateverTheAnswer) {
    const std::string path = "/scripted/backend-api/hurlow/ping";
    // The answer's body is not decoded, so even text that is no JSON counts as success.
    server.script(path, {{.body = "not json"}});
    EXPECT_TRUE(base_api_test_support::run<void>([this] { return sendShadowPing(*client, "p-1", root(), options()); })
                    .isSuccess());
    // Unlike the registration, a ping answered with 503 is not sent again: the two calls leave two
    // requests in all.
    server.script(path, {{.status = 503}});
    EXPECT_FALSE(base_api_test_support::run<void>([this] { return sendShadowPing(*client, "p-2", root(), options()); })
                     .isSuccess());
    const auto received = server.requests(path);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, R"({"ping_id":"p-1"})");
}

TEST_F(WebSocketRegisterAPITests, onlyATLSAddressIsOpened) {
    EXPECT_EQ(webSocketURLForOpening({*URL::parse("wss://socket.example/u")}).absoluteString(), "wss://socket.example/u");
    for (const char* address : {"ws://socket.example/u", "https://socket.example/u", "file:///tmp/socket"}) {
        SCOPED_TRACE(address);
        try {
            (void)webSocketURLForOpening({*URL::parse(address)});
            // Reached only when nothing was thrown; without this line an accepted address would
            // pass unnoticed.
            ADD_FAILURE() << "opened";
        } catch (const URLError& error) {
            EXPECT_EQ(error.urlErrorCode(), URLError::Code::unsupportedURL);
        }
    }
}

}  // namespace web_socket_register_api_tests
