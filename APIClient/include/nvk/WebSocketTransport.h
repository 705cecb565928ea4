#pragma once
// The publish/subscribe socket's transport: one web-socket connection from
// a prepared upgrade request, every received message decoded into a
// WebSocketElement and handed on as an asynchronous sequence of (element,
// bytes) pairs, binary messages sent on request, keep-alive pings, and the
// connection closed (1000) when the consumer stops listening. It knows
// nothing of topics or reconnection; the service makes one transport per
// connection attempt.
//
// DefaultWebSocket is an actor (its own serial executor): stream(),
// send(), the platform callbacks (hopped onto the executor, holding the
// transport weakly) and the keep-alive loop run there one at a time.
//
// - stream(request): throws alreadyStarted while a connection is opening
//   or open, invalidRequest without a URL, the platform's error when the
//   opening fails (CancellationError when it completes without one).
//   Cancelling the caller before the open cancels the task with 1000.
// - Back-pressure: the task is asked for the next message only when the
//   consumer asks for one, so a consumer that reads slowly leaves what the
//   peer sends in the task, within its bound (1,024 messages / 4 MiB),
//   and the peer waits; this transport holds at most the message being
//   handed over.
// - The sequence ends normally when the task completes cleanly (after the
//   messages it still holds), throws
//   WebSocketError closed(code) once a close code is known, else the
//   platform's error. Messages that do not decode are logged and skipped.
// - Keep-alive: a ping every interval. A ping still unanswered when the
//   next one is due fails the connection (URLError timedOut, close 1001),
//   so a half-open connection reaches the service's retry path instead of
//   staying silent.
// - Server trust is answered by the certificate pinning; a refused chain
//   fails the opening and its root is recorded in BaseAPI's
//   pinning-failure value, as for the API's own transfers.
// - A failed receive ends the sequence and is logged once (not after a
//   clean completion): a task that has completed is asked for nothing
//   more once the messages it held are taken.

#include "nvk/Async.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Duration.h"
#include "nvk/Error.h"
#include "nvk/JSONDecoder.h"
#include "nvk/Log.h"
#include "nvk/SerialExecutor.h"
#include "nvk/URLRequest.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionWebSocketTask.h"
#include "nvk/WebSocketTopic.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nvk {

struct WebSocketError {
    // fellBehind: a topic subscriber left more than its bound untaken.
    enum class Case { closed, alreadyStarted, invalidRequest, notStreaming, fellBehind };
    Case kind = Case::closed;
    // closed: the task's close code.
    std::int64_t closeCode = 0;

    static constexpr std::string_view errorDomain = "APIClient.WebSocketError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
    std::string errorDescription() const;
};

// WebSocketError fellBehind.
ErrorPtr webSocketSubscriberFellBehindError();

// The "web_socket" log.
const Log& webSocketLog();

using WebSocketReceived = std::pair<WebSocketElement, std::vector<std::uint8_t>>;

// What stream() returns; holding it keeps the transport alive.
struct WebSocketStream {
    AsyncThrowingStream<WebSocketReceived> stream;
    std::shared_ptr<void> retention;
    // The next pair, nothing at a normal end, or the error the sequence
    // ended with.
    Async<std::optional<WebSocketReceived>> next() { co_return co_await stream.next(); }
};

// The transport abstraction; shared_ptr<WebSocket> is the type-erased form.
class WebSocket {
public:
    virtual ~WebSocket();
    virtual Async<WebSocketStream> stream(URLRequest request) = 0;
    // One binary message; resumes once the platform has taken it.
    virtual Async<void> send(std::vector<std::uint8_t> bytes) = 0;
};

class DefaultWebSocket final : public WebSocket, public std::enable_shared_from_this<DefaultWebSocket> {
public:
    static constexpr std::int64_t kDefaultMaximumMessageSize = 5'242'880;

    struct Options {
        URLSessionConfiguration configuration{};
        std::shared_ptr<const CertificatePinning> certificatePinning{};
        Duration pingInterval = Duration::seconds(20);
        Log log = webSocketLog();
        const JSONDecoder* decoder = nullptr;  // APICoding::decoder() when null
        // The catch-up payload limit, read for every connection.
        std::function<std::int64_t()> maximumMessageSize{};
        // The keep-alive loop's wait; nvk::sleep when empty.
        std::function<Async<void>(Duration)> sleep{};
    };

    static std::shared_ptr<DefaultWebSocket> make(Options options);
    ~DefaultWebSocket() override;

    Async<WebSocketStream> stream(URLRequest request) override;
    Async<void> send(std::vector<std::uint8_t> bytes) override;
    // The messages taken from the current connection's task so far (0 when
    // not streaming); for tests and diagnostics.
    Async<std::int64_t> receivedMessageCount();

    struct State;

private:
    explicit DefaultWebSocket(Options options);

    class Delegate;
    void handleDidOpen(URLSessionWebSocketTask* task);
    void handleDidComplete(URLSessionWebSocketTask* task, ErrorPtr error);
    void handleReceive(URLSessionWebSocketTask* task, std::optional<URLSessionWebSocketTask::Message> message,
                       ErrorPtr error);
    void requestReceive(std::shared_ptr<URLSessionWebSocketTask> task);
    Async<WebSocketStream> awaitOpen(std::shared_ptr<URLSessionWebSocketTask> task);
    static Async<std::optional<WebSocketReceived>> takeReceived(AsyncThrowingStream<WebSocketReceived> inner,
                                                                std::weak_ptr<DefaultWebSocket> owner,
                                                                URLSessionWebSocketTask* task);
    static Async<void> demandOnce(std::weak_ptr<DefaultWebSocket> owner, URLSessionWebSocketTask* task);
    void handleDemand(URLSessionWebSocketTask* task);
    static Async<void> receiveOnce(std::weak_ptr<DefaultWebSocket> owner, std::shared_ptr<URLSessionWebSocketTask> task);
    static Async<void> keepAlive(std::weak_ptr<DefaultWebSocket> owner, URLSessionWebSocketTask* task,
                                 std::shared_ptr<std::atomic<bool>> awaitingPong,
                                 std::function<Async<void>(Duration)> sleepFor, Duration interval);
    void pingDue(URLSessionWebSocketTask* task, const std::shared_ptr<std::atomic<bool>>& awaitingPong);
    void finishStreaming(ErrorPtr error);

    Options options_;
    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<Delegate> delegate_;
    std::unique_ptr<State> state_;
};

}  // namespace nvk
