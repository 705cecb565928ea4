/*
 * Runs DefaultWebSocket against a loopback server whose scripts say, connection by connection,
 * what it sends, answers, refuses or drops. A test opens a stream with blockingWait, reads it
 * through next, which flattens messages, ends and errors into strings, and then looks at what the
 * server recorded. The keep-alive timer is replaced by a Ticker, so its intervals pass only when a
 * test ticks. Decode failures are counted from the process-wide "web_socket" log, which has to be
 * drained before the step being measured.
 */
#include "BaseAPITestSupport.h"
#include "LoopbackHTTPSServer.h"
#include "WebSocketTestServer.h"
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/URLError.h"
#include "nvk/WebSocketTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace nvk;

namespace web_socket_transport_tests {

// The stream is taken by value so that it lives in the coroutine's frame while the wait is
// suspended. An ended stream throws CancellationError instead of returning, because a plain return
// would look like an elapsed interval.
Async<void> waitForTick(AsyncStream<int> ticks) {
    const auto tick = co_await ticks.next();
    if (!tick) throw CancellationError();
}

// The keep-alive loop's intervals, each one released by the test.
struct Ticker {
    AsyncStream<int>::MakeStreamResult made = AsyncStream<int>::makeStream();
    void tick() const { made.continuation.yield(0); }
    // The requested duration is ignored, so no test depends on the real interval. The closure
    // holds its own copy of the stream and does not refer back to the Ticker.
    std::function<Async<void>(Duration)> sleep() const {
        return [ticks = made.stream](Duration) { return waitForTick(ticks); };
    }
};

struct Connection {
    std::shared_ptr<DefaultWebSocket> socket;
    std::optional<WebSocketStream> stream;
};

// The size limit defaults to 1 << 20, that is 1,048,576, far above the messages used here. It is
// captured by value because the option is a function that the socket may call after this one has
// returned.
std::shared_ptr<DefaultWebSocket> makeSocket(const Ticker& ticker, std::int64_t maximumMessageSize = 1 << 20) {
    base_api_test_support::setUpProcess();
    DefaultWebSocket::Options options;
    // Makes the client accept the loopback server's certificate, which is issued by the tests' own
    // authority.
    options.configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::authorityFile();
    options.sleep = ticker.sleep();
    options.maximumMessageSize = [maximumMessageSize] { return maximumMessageSize; };
    return DefaultWebSocket::make(std::move(options));
}

URLRequest requestFor(const test::WebSocketTestServer& server) { return URLRequest(*URL::parse(server.url("/ws"))); }

// The next pair's message text, "<end>" at a normal end, or the error's
// domain and code.
std::string next(WebSocketStream& stream) {
    try {
        auto pair = blockingWait(stream.next());
        if (!pair) return "<end>";
        const auto& bytes = pair->second;
        // The left side is a non-topic object and the right side an array of frames. The text
        // shown is the bytes delivered with the pair, so tests can compare it with exactly what
        // the server sent.
        return (pair->first.leftValue() ? "object " : "frames ") + std::string(bytes.begin(), bytes.end());
    } catch (const Error& error) {
        return error.domain() + " " + std::to_string(error.code());
    }
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Counting also empties the log, including records that do not match, so each call covers only the
// time since the one before.
std::size_t decodeFailureRecords() {
    std::size_t count = 0;
    for (const auto& event : base_api_test_support::takeEvents("web_socket")) {
        if (event.message.starts_with("Encountered error when trying to decode")) ++count;
    }
    return count;
}

TEST(WebSocketTransportTests, yieldsWhatDecodesSkipsWhatDoesNotAndEndsWithThePeersCloseCode) {
    // The undecodable text sits between two good messages, so receiving "[]" proves that it was
    // skipped and did not end the stream.
    test::WebSocketTestServer server({{.onOpen = {R"({"type": "ping", "payload": {"ping_id": "p"}})", "not json", "[]"},
                                       .closeAfterOpen = 4000}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    (void)decodeFailureRecords();
    auto stream = blockingWait(socket->stream(requestFor(server)));
    EXPECT_EQ(next(stream), R"(object {"type": "ping", "payload": {"ping_id": "p"}})");
    EXPECT_EQ(next(stream), "frames []");
    // The close with 4000 surfaces as a thrown WebSocketError. It is thrown once: the read after
    // it reports a plain end.
    EXPECT_EQ(next(stream), "APIClient.WebSocketError 0");
    // The message that does not decode, and the receive the close fails.
    EXPECT_EQ(decodeFailureRecords(), 2u);
    EXPECT_EQ(next(stream), "<end>");
}

// A peer sends 3,000 messages of 1 KB (past the task's count bound) to a consumer that takes one and then reads nothing: the
// transport takes from the task only what the consumer asked for, so the
// rest waits in the task (within its bound) and in the peer. Then the
// consumer reads on and gets every message in order.
TEST(WebSocketTransportTests, aConsumerThatReadsNothingLeavesTheFloodInTheTask) {
    constexpr int kMessages = 3000;
    std::vector<std::string> messages;
    for (int i = 0; i < kMessages; ++i) {
        messages.push_back(R"({"type": "n", "i": ")" + std::to_string(i) + R"(", "pad": ")" + std::string(1000, '.') + "\"}");
    }
    test::WebSocketTestServer server({{.onOpen = messages}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    auto stream = blockingWait(socket->stream(requestFor(server)));
    EXPECT_EQ(next(stream), "object " + messages[0]);
    // Reading nothing for a while: the peer's flood arrives meanwhile, and
    // none of it may be taken from the task.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // One is the message that next has already returned. A transport that read ahead of its
    // consumer would show a higher count after the pause.
    EXPECT_EQ(blockingWait(socket->receivedMessageCount()), 1);
    for (int i = 1; i < kMessages; ++i) {
        // An ASSERT, so that one lost or reordered message stops the loop instead of failing
        // thousands of times.
        ASSERT_EQ(next(stream), "object " + messages[i]);
        // Samples the count at i = 1000 and 2000. Messages 0 to 1000 have been read at the first
        // of these, so 1001 is expected, which shows that reading on does not start a read-ahead.
        if (i % 1000 == 0) {
            EXPECT_EQ(blockingWait(socket->receivedMessageCount()), i + 1);
        }
    }
}

TEST(WebSocketTransportTests, oneConnectionAtATimeAndSendingOnlyWhileStreaming) {
    test::WebSocketTestServer server({{.replies = [](const std::string& text) { return std::vector<std::string>{"[]", text}; }}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    // Returns -1 when the operation succeeds, which matches neither expected case. An error of
    // another type is not caught here and fails the test.
    const auto errorCode = [](Async<void> operation) -> std::int64_t {
        try {
            blockingWait(std::move(operation));
        } catch (const TypedError<WebSocketError>& error) {
            return error.code();
        }
        return -1;
    };
    EXPECT_EQ(errorCode(socket->send(bytes("early"))), static_cast<std::int64_t>(WebSocketError::Case::notStreaming));
    auto stream = blockingWait(socket->stream(requestFor(server)));
    // The wrapper turns the result of stream into the Async<void> that errorCode takes. The socket
    // and request are passed as parameters, not captured, because parameters are copied into the
    // coroutine's frame while captures would go away with the temporary lambda.
    EXPECT_EQ(errorCode([](std::shared_ptr<DefaultWebSocket> s, URLRequest r) -> Async<void> { (void)co_await s->stream(r); }(
                  socket, requestFor(server))),
              static_cast<std::int64_t>(WebSocketError::Case::alreadyStarted));
    // Sending after the refused second opening shows that the refusal left the first stream
    // working.
    blockingWait(socket->send(bytes(R"({"type": "echo"})")));
    EXPECT_EQ(next(stream), "frames []");
    EXPECT_EQ(next(stream), R"(object {"type": "echo"})");
    // One record also proves that the refused opening did not reach the server as a second
    // connection.
    ASSERT_TRUE(server.waitUntil([](const auto& records) { return records.size() == 1 && records[0].messages.size() == 1; }));
    EXPECT_EQ(server.connections()[0].messages[0], R"({"type": "echo"})");
}

TEST(WebSocketTransportTests, anAnsweredPingKeepsTheConnectionAndAnUnansweredOneFailsIt) {
    // Each sent message comes back as "[]" behind the pong of any ping
    // before it, so a reply proves the pong has been seen.
    test::WebSocketTestServer server({{.replies = [](const std::string&) { return std::vector<std::string>{"[]"}; }},
                                      {.reads = false}});
    {
        // This block uses up the first script, the one that answers. The connection opened after
        // it gets the second, which never reads.
        Ticker ticker;
        auto socket = makeSocket(ticker);
        auto stream = blockingWait(socket->stream(requestFor(server)));
        for (int ping = 1; ping <= 3; ++ping) {
            ticker.tick();
            // The ping has to reach the server before the message is sent, or the reply could come
            // back ahead of the pong and prove nothing.
            ASSERT_TRUE(server.waitUntil([&](const auto& records) { return records[0].pings == ping; }));
            blockingWait(socket->send(bytes("{}")));
            EXPECT_EQ(next(stream), "frames []");
        }
    }
    Ticker ticker;
    auto socket = makeSocket(ticker);
    auto stream = blockingWait(socket->stream(requestFor(server)));
    // The first tick sends a ping that stays unanswered because the server does not read. The
    // second tick finds it still outstanding and fails the connection with timedOut.
    ticker.tick();
    ticker.tick();
    EXPECT_EQ(next(stream), "NSURLErrorDomain " + std::to_string(static_cast<std::int64_t>(URLError::Code::timedOut)));
    EXPECT_EQ(next(stream), "<end>");
}

TEST(WebSocketTransportTests, aDroppedConnectionFailsTheSequenceAfterOneLoggedReceiveFailure) {
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{{.dropAfterReceiving = 1}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    auto stream = blockingWait(socket->stream(requestFor(server)));
    (void)decodeFailureRecords();
    // The server drops the connection only after receiving this message, so the opening is
    // complete and the log drained before the failure can be recorded.
    blockingWait(socket->send(bytes("{}")));
    EXPECT_EQ(next(stream), "NSURLErrorDomain " + std::to_string(static_cast<std::int64_t>(URLError::Code::networkConnectionLost)));
    EXPECT_EQ(decodeFailureRecords(), 1u);
}

// Destroying the stream is what stops the listening. The socket outlives the inner block, so the
// close comes from the stream going away and not from the socket's destruction. 1000 is the
// WebSocket protocol's code for a normal closure.
TEST(WebSocketTransportTests, aConsumerThatStopsListeningClosesWithNormalClosure) {
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{test::WebSocketScript{}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    {
        auto stream = blockingWait(socket->stream(requestFor(server)));
    }
    ASSERT_TRUE(server.waitUntil([](const auto& records) { return !records.empty() && records[0].ended; }));
    EXPECT_EQ(server.connections()[0].closeCode, 1000);
}

TEST(WebSocketTransportTests, aFailedOpeningThrowsThePlatformsErrorAndLeavesTheTransportIdle) {
    // The first connection is answered with 403 instead of an upgrade, and the second opens and
    // sends "[]".
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{{.upgradeStatus = 403}, {.onOpen = {"[]"}}});
    Ticker ticker;
    auto socket = makeSocket(ticker);
    try {
        (void)blockingWait(socket->stream(requestFor(server)));
        ADD_FAILURE() << "opened";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), static_cast<std::int64_t>(URLError::Code::badServerResponse));
    }
    // Idle again: the next connection opens.
    auto stream = blockingWait(socket->stream(requestFor(server)));
    // A failed opening must give up its claim on the socket; otherwise the second call would fail
    // with alreadyStarted.
    EXPECT_EQ(next(stream), "frames []");
}

// The authority file is supplied as usual, so it is the pin set, which matches no certificate,
// that refuses the server. The recorded failure is process-wide state and is therefore cleared
// before the opening and again at the end.
TEST(WebSocketTransportTests, aRefusedServerTrustFailsTheOpeningAndRecordsItsRoot) {
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{test::WebSocketScript{}});
    base_api_test_support::setUpProcess();
    BaseAPI::setCertificatePinningFailure(std::nullopt);
    DefaultWebSocket::Options options;
    options.configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::authorityFile();
    options.certificatePinning =
        std::make_shared<const CertificatePinning>(std::set<std::string>{"not-a-pin"}, BackendEnvironment::production);
    auto socket = DefaultWebSocket::make(std::move(options));
    try {
        (void)blockingWait(socket->stream(requestFor(server)));
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
    }
    // The expected name is read from the authority's own certificate file, so the test keeps
    // working if that certificate is regenerated under another name.
    const auto root = SecCertificate::allFromPEMFile(test::FakeAPIServer::certificateFile("ca")).at(0).subjectSummary();
    ASSERT_TRUE(root);
    // The failure may be recorded after the opening has already thrown, so the test drives the
    // process until it appears.
    base_api_test_support::drive([] { return BaseAPI::certificatePinningFailure().has_value(); });
    EXPECT_EQ(BaseAPI::certificatePinningFailure(), CertificatePinning::CertificateName::known(*root));
    // The server may or may not have recorded a connection by the time trust is refused; what
    // matters is that no message got through.
    EXPECT_TRUE(server.connections().empty() || server.connections()[0].messages.empty());
    BaseAPI::setCertificatePinningFailure(std::nullopt);
}

}  // namespace web_socket_transport_tests
