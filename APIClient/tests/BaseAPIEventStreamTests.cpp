/*
 * Tests event streams end to end: each server test scripts a fake server's responses, opens a
 * stream through a client and checks both the messages read and the requests the server received.
 * Failures arrive in two places that the tests keep apart. One that happens before a stream exists
 * fails the whole operation's Result, while one that happens during reading is stored in the
 * outcome beside the messages already collected. The fixture supplies a fresh server and a
 * substitute sleep for each test, so the retry delays can be checked as numbers.
 */
#include "BaseAPITestSupport.h"
#include "EventSourceTestSupport.h"
#include "FakeAPIServer.h"
#include "nvk/APIError.h"
#include "nvk/BaseAPIEventStream.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace nvk;

namespace base_api_event_stream_tests {

using Outcome = test_support::EventStreamOutcome<JSONValue>;

// The key is written in camelCase here; the first test expects question_text in the body, so the
// conversion to snake_case is the client's doing.
struct Question {
    std::string questionText;
    void encode(Encoder& encoder) const { encoder.container().encode("questionText", questionText); }
};

// Opens a stream and reads it to its end. An error thrown while opening leaves this coroutine and
// becomes a failed Result, whereas one met while reading ends up in the Outcome. Arguments are
// taken by value so that they live in the coroutine's frame across the suspensions.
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

// The upload counterpart of streamed. It takes a function that makes the body instead of the body
// itself, because a retry cannot reread a stream that has been consumed.
Async<Outcome> uploaded(std::shared_ptr<BaseAPI> client, URL url, std::function<Async<BaseAPI::BodyStream>()> makeStream,
                        EventStreamOptions options) {
    auto contentType = BaseAPI::ContentType::audio();
    auto stream = co_await streamEventsUploading<JSONValue>(*client, std::move(url), BaseAPI::Method::put,
                                                            std::move(makeStream), std::move(contentType),
                                                            std::move(options));
    co_return co_await test_support::collectEventStream(std::move(stream));
}

// The reader's stack position, taken from a plain call inside its loop.
[[gnu::noinline]] std::uintptr_t stackPosition() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

struct DepthNotingOutcome {
    // Only the latest message is kept; it stays empty if the stream ends before delivering one.
    std::optional<EventSourceMessage<JSONValue>> last;
    ErrorPtr error;
    // Where the reader stood for each message, in order.
    std::vector<std::pair<std::thread::id, std::uintptr_t>> positions;
};

Async<DepthNotingOutcome> readNotingStackDepth(AsyncThrowingStream<EventSourceMessage<JSONValue>> stream) {
    DepthNotingOutcome outcome;
    try {
        while (auto message = co_await stream.next()) {
            outcome.positions.emplace_back(std::this_thread::get_id(), stackPosition());
            outcome.last = std::move(*message);
        }
    } catch (...) {
        // The error is stored instead of rethrown, so the positions gathered before it are not
        // lost.
        outcome.error = toError(std::current_exception());
    }
    co_return outcome;
}

// The deepest (lowest) position per thread among the given messages.
std::map<std::thread::id, std::uintptr_t> deepestPositions(
    std::span<const std::pair<std::thread::id, std::uintptr_t>> positions) {
    std::map<std::thread::id, std::uintptr_t> deepest;
    for (const auto& [thread, position] : positions) {
        // The first position seen for a thread is inserted as it stands, and the minimum then
        // leaves it unchanged. For one thread, positions 900, 700, 800 give 700.
        auto [at, added] = deepest.try_emplace(thread, position);
        at->second = std::min(at->second, position);
    }
    return deepest;
}

class BaseAPIEventStreamTests : public ::testing::Test {
protected:
    void SetUp() override { base_api_test_support::setUpProcess(); }

    // The common path of the tests without an upload: a new client, the path on the fake server,
    // and a GET without body unless told otherwise.
    Result<Outcome> stream(const std::string& path, EventStreamOptions options = {},
                           BaseAPI::Method method = BaseAPI::Method::get, std::optional<Question> body = {}) {
        auto client = base_api_test_support::TestClient::make();
        // Replaces any sleep the caller put into the options, so retry delays go through the
        // fixture's object and can be read back with seconds().
        options.sleep = sleep.function();
        const URL url = *URL::parse(server.url(path));
        return base_api_test_support::run<Outcome>(
            [client, url, method, body, options] { return streamed(client, url, method, body, options); });
    }

    // A scripted event-stream response whose pieces mark where the body is divided, so a test can
    // choose where a line is split. With cut set, the connection breaks instead of ending
    // normally.
    static test::ScriptedResponse eventStream(std::vector<std::string> pieces, bool cut = false) {
        return {.contentType = "text/event-stream", .cutConnection = cut, .pieces = test::piecesOf(pieces)};
    }

    test::FakeAPIServer server;
    base_api_test_support::VirtualSleep sleep;
};

// The caller's Accept and Cache-Control must give way to the event-stream values, while an
// unrelated header such as X-Caller passes through unchanged.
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
        // A path per method keeps the cases apart, so the request count below belongs to this case
        // alone.
        const std::string path = std::string("/scripted/stream-") + std::string(BaseAPI::rawValue(c.method));
        server.script(path, {eventStream({"data: {}\n", "data: [DONE]\n"})});
        EventStreamOptions options;
        options.headers = {{"Accept", "application/json"}, {"Cache-Control", "max-age=5"}, {"X-Caller", "yes"}};
        const auto outcome = stream(path, options, c.method, c.body);
        ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
        // Two lines are sent but one message is expected: the [DONE] marker ends the stream and is
        // not delivered.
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

// The upload form: the body stream is made afresh for every attempt and
// goes out with its stated length, the caller's content type and the
// event-stream headers; a stream that does not hold its length fails the
// operation before any stream exists.
TEST_F(BaseAPIEventStreamTests, theUploadFormSendsAFreshStreamPerAttempt) {
    struct Case {
        const char* name;
        std::string text;
        // The length the body claims to have. Without a value the request is still expected to
        // carry the measured Content-Length, 4 for "note".
        std::optional<std::int64_t> length;
        std::string contentLength;
        bool fails;
    };
    // The last case claims 9 bytes for a text of 4, which has to fail with
    // requestBodyStreamExhausted.
    const std::vector<Case> cases = {
        {"stated-length", "note", 4, "4", false},
        {"no-length", "note", std::nullopt, "4", false},
        {"wrong-length", "note", 9, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/upload-") + c.name;
        // The 503 forces a second attempt, which is what shows whether the body is made again: a
        // reused stream would already be at its end.
        server.script(path, {{.status = 503}, eventStream({"data: {}\n", "data: [DONE]\n"})});
        // Shared, because the function is copied on its way to the client and every copy must
        // count in the same place.
        auto made = std::make_shared<int>(0);
        std::function<Async<BaseAPI::BodyStream>()> makeStream = [c, made]() -> Async<BaseAPI::BodyStream> {
            ++*made;
            co_return BaseAPI::BodyStream{std::make_shared<std::istringstream>(c.text), c.length};
        };
        EventStreamOptions options;
        options.headers = {{"Accept", "application/json"}};
        options.sleep = sleep.function();
        auto client = base_api_test_support::TestClient::make();
        const URL url = *URL::parse(server.url(path));
        const auto outcome = base_api_test_support::run<Outcome>(
            [client, url, makeStream, options] { return uploaded(client, url, makeStream, options); });
        const auto received = server.requests(path);
        if (c.fails) {
            ASSERT_FALSE(outcome.isSuccess());
            EXPECT_EQ(outcome.error()->code(), static_cast<std::int64_t>(URLError::Code::requestBodyStreamExhausted));
            // The mismatch must be noticed before the server records a request, so neither
            // scripted response is used.
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
        EXPECT_EQ(outcome.value()->messages.size(), 1u);
        // One body for the 503 and one for the attempt that succeeds, matching the two requests
        // checked next.
        EXPECT_EQ(*made, 2);
        ASSERT_EQ(received.size(), 2u);
        for (const auto& request : received) {
            EXPECT_EQ(request.method, "PUT");
            EXPECT_EQ(request.body, c.text);
            EXPECT_EQ(request.header("Content-Length"), c.contentLength);
            EXPECT_EQ(request.header("Content-Type"), "audio/mpeg");
            EXPECT_EQ(request.header("Accept"), "text/event-stream");
            EXPECT_EQ(request.header("Cache-Control"), "no-cache");
        }
    }
}

// Builds requests without sending them. The debug query needs both the process-wide switch and the
// option: each is tried alone and leaves the URL as it was, and only the two together add the
// parameter.
TEST_F(BaseAPIEventStreamTests, theBuiltRequestTakesTheTimeOutAndTheDebugQueryOnlyWhenBothAllow) {
    const URL url = *URL::parse("https://api.example/backend-api/stream?a=1");
    EventStreamOptions options;
    // With no timeout in the options the request gets 60 seconds.
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).timeoutInterval, 60.0);
    options.timeout = Duration::milliseconds(2500);
    options.allowsDebugQuery = true;
    // The duration becomes fractional seconds: 2500 ms is 2.5, so the milliseconds are not rounded
    // away.
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).timeoutInterval, 2.5);
    EXPECT_EQ(makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url, url);
    BaseAPI::setIsStreamingDebugEnabled(true);
    const auto debug = makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url;
    options.allowsDebugQuery = false;
    const auto notAllowed = makeEventStreamRequest(url, BaseAPI::Method::get, options, std::nullopt).url;
    // The switch is shared by the whole process, so it is turned off before the results are
    // compared and does not leak into other tests.
    BaseAPI::setIsStreamingDebugEnabled(false);
    // The URL already has a query, so the parameter is joined with an ampersand and a=1 is kept.
    EXPECT_EQ(debug.absoluteString(), "https://api.example/backend-api/stream?a=1&debug=true");
    EXPECT_EQ(notAllowed, url);
}

TEST_F(BaseAPIEventStreamTests, linesCutAnywhereAndCRLFTerminatorsGiveTheSameMessages) {
    // The cuts fall at awkward places: inside the UTF-8 byte order mark, between the CR and LF of
    // one terminator, and in the middle of a JSON value. A CR at the end of a piece followed by an
    // LF in the next must count as one line end, while the CR after the ping is a line end by
    // itself.
    server.script("/scripted/cut", {eventStream({"\xEF\xBB", "\xBF" "event: greet\r", "\ndata: {\"a\"", ":1}\r\n\r\n",
                                                 ": ping\rdata: {\"a\":2}\r", "\n", "data: [DONE]\r\n"})});
    const auto outcome = stream("/scripted/cut");
    ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
    ASSERT_EQ(outcome.value()->error, nullptr) << base_api_test_support::describe(outcome.value()->error);
    const auto& messages = outcome.value()->messages;
    // Only the two JSON data lines become messages. The byte order mark, the event line, the blank
    // line, the ping comment and the marker produce none of their own.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].event, "greet");
    EXPECT_EQ(messages[0].data, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(messages[1].data, JSONValue::object({{"a", 2}}));
}

// A 1 MiB line is one message, read a body piece at a time.
TEST_F(BaseAPIEventStreamTests, aMebibyteLineIsOneMessage) {
    // 1 << 20 is 1,048,576 characters, and the JSON around them makes the line slightly longer
    // still. The short line sent after it shows that reading goes on correctly once the long one
    // is complete.
    const std::string longText(1 << 20, 'x');
    server.script("/scripted/long-line",
                  {eventStream({"data: {\"text\":\"" + longText + "\"}\n", "data: 1\n", "data: [DONE]\n"})});
    const auto outcome = stream("/scripted/long-line");
    ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
    ASSERT_EQ(outcome.value()->error, nullptr) << base_api_test_support::describe(outcome.value()->error);
    const auto& messages = outcome.value()->messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.front().data, JSONValue::object({{"text", longText}}));
    EXPECT_EQ(messages.back().data, JSONValue(1));
}

// Reading a long stream of buffered lines, the reader goes no deeper in its
// second half than in its first: its stack depth does not grow with the
// body. The depth is measured rather than left to a stack overflow, so the
// stream need only span several body pieces.
TEST_F(BaseAPIEventStreamTests, aLongStreamOfBufferedLinesKeepsTheReadersStackDepth) {
    constexpr std::size_t lineCount = 20000;
    std::string manyLines;
    // Each line is 8 bytes, namely six for the prefix, one digit and the newline, so the body
    // comes to 160,000 bytes.
    for (std::size_t i = 0; i < lineCount; ++i) manyLines += "data: " + std::to_string(i % 10) + "\n";
    server.script("/scripted/many", {eventStream({manyLines, "data: [DONE]\n"})});
    auto client = base_api_test_support::TestClient::make();
    EventStreamOptions options;
    options.sleep = sleep.function();
    const URL url = *URL::parse(server.url("/scripted/many"));
    const auto outcome = base_api_test_support::run<DepthNotingOutcome>([client, url, options]() -> Async<DepthNotingOutcome> {
        auto stream = co_await streamEvents<JSONValue>(*client, url, BaseAPI::Method::get, options);
        co_return co_await readNotingStackDepth(std::move(stream));
    });
    ASSERT_TRUE(outcome.isSuccess()) << base_api_test_support::describe(outcome.error());
    ASSERT_EQ(outcome.value()->error, nullptr) << base_api_test_support::describe(outcome.value()->error);
    const auto& positions = outcome.value()->positions;
    // The halves compared below rely on one position per line, so a lost message has to stop the
    // test here.
    ASSERT_EQ(positions.size(), lineCount);
    ASSERT_TRUE(outcome.value()->last);
    // The last line has i = 19999, and 19999 % 10 is 9. Its event index equals the number of
    // lines, which shows that none was skipped or counted twice.
    EXPECT_EQ(outcome.value()->last->data, JSONValue(9));
    EXPECT_EQ(outcome.value()->last->parsingContext.eventIndex, static_cast<std::int64_t>(lineCount));
    const std::span<const std::pair<std::thread::id, std::uintptr_t>> all(positions);
    // Each half covers 10,000 messages. Taking the deepest point of each leaves out the harmless
    // variation between single messages.
    const auto firstHalf = deepestPositions(all.first(lineCount / 2));
    const auto secondHalf = deepestPositions(all.last(lineCount / 2));
    for (const auto& [thread, deepest] : secondHalf) {
        const auto earlier = firstHalf.find(thread);
        // A thread that first appears in the second half has nothing to be compared with.
        if (earlier == firstHalf.end()) continue;
        // Allows 16,384 bytes of variation: if the first half reached down to address 100,000, the
        // second may go to 83,616. Growth of even 16 bytes per message would add 160,000 bytes
        // over 10,000 messages on one thread and fail. The allowance is added on the left because
        // subtracting it from an unsigned address could wrap.
        EXPECT_GE(deepest + 16 * 1024, earlier->second) << "the reader went deeper as the stream went on";
    }
}

// The response starts well in each case and goes wrong only in its body, so the operation succeeds
// and the error has to come out of the stream, after the messages that were complete before it.
TEST_F(BaseAPIEventStreamTests, aBrokenOrRedirectedStreamFailsThroughTheStream) {
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        std::size_t messages;
        std::string domain;
    };
    // A body that ends without the [DONE] marker counts as a failure just like a cut connection,
    // even though its one message is delivered. The web-socket line stops the stream at once, so
    // the data line behind it is not delivered and the count is 0.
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
        // The cast gives null for the two URL-error cases, so the raw text is compared for the
        // web-socket case only. It must be the received line without its newline.
        if (const auto* upgrade = outcome.value()->error->as<EventSourceLineError>()) {
            EXPECT_EQ(std::get<0>(upgrade->value).raw, "{\"wss_url\":\"wss://socket.example/x\"}");
        }
    }
}

TEST_F(BaseAPIEventStreamTests, anErrorResponseFailsTheOperationWithItsAPIErrorAfterRetries) {
    // A single response is scripted, and it answers every attempt.
    server.script("/scripted/unavailable", {{.status = 503, .body = R"({"detail":"busy"})"}});
    const auto outcome = stream("/scripted/unavailable");
    ASSERT_FALSE(outcome.isSuccess());
    // The client's last error has to be the API error built from the response, not a general one
    // about retries being used up.
    const auto* apiError = dynamic_cast<const APIError*>(outcome.error().get());
    ASSERT_NE(apiError, nullptr) << base_api_test_support::describe(outcome.error());
    EXPECT_EQ(apiError->statusCode(), 503);
    // One first attempt and three retries make 4 requests. The three waits between them double
    // from half a second: 0.5, 1 and 2.
    EXPECT_EQ(server.requests("/scripted/unavailable").size(), 4u);
    EXPECT_EQ(sleep.seconds(), (std::vector<double>{0.5, 1.0, 2.0}));
}

}  // namespace base_api_event_stream_tests
