#pragma once
// The account's publish/subscribe connection: it registers through the API
// for a socket address, opens a transport there, sends numbered connect,
// subscribe and presence commands, routes topic events to each topic's
// subscribers (remembering where each topic resumes) and everything else
// to events(), and retries registration plus connection with back-off.
//
// DefaultWebSocketService is an actor on its own SerialExecutor; every
// operation hops onto it first. Its status is published on the main
// executor; presence observation and the shadow-ping service live there
// too and hop onto the service's executor for each change. Tasks hold the
// service weakly: releasing it cancels nothing, but its tasks stop doing
// work.
//
// - start(): connecting (attempt 1), then one connection task running up
//   to five attempts (waits of 1, 2, 4, 8 s; the standard retry decision).
//   Each attempt registers, accepts only a "wss" address (anything else
//   fails the attempt: no channel without TLS and pinning), opens a new
//   transport (60 s, "Origin" = the User-Agent), sends connect and the
//   subscriptions at their stored offsets and reads until the stream
//   ends. A clean end: disconnected, nothing retried or reported. A
//   failure: "Failed to connect (retry n)" and the next attempt. Giving
//   up: "Unrecoverable failure, ...", disconnected, and the error on
//   events() and on every topic. start() while a connection exists
//   changes nothing (callers use startIfNeeded()).
// - stop(): cancels the connection (no log) and presence; subscriptions,
//   their offsets and the presence survive for the next start.
// - subscribe(topic): registers the returned stream as a listener of the
//   topic first, then records the topic (a second subscription of the same
//   id sends nothing) and sends its subscribe when a transport is
//   connected: the reply and everything routed after the subscribe reach
//   the stream, whenever it is first iterated. Subscribers get failures as
//   values. A subscription lasts as long as the service (there is no
//   unsubscribe), and so does its topic's entry.
// - Each topic listener (and each iterator of events()) may leave at most
//   1,024 elements or 16 MiB untaken (one element always fits): past that,
//   its stream gets WebSocketError fellBehind after what it holds and
//   ends, and the others go on. The
//   next subscribe() of that id sends its subscribe command again, from
//   the offset it names (else the stored one), so the new stream catches
//   up.
// - Incoming topic events reach only subscribed ids (moving their stored
//   offsets); events for any other id are dropped, so the topics kept are
//   exactly those subscribed, whatever ids the peer sends.
// - Command ids count 1, 2, 3, ... per transport across batches; a failed
//   batch logs one line per command and its ids stay used; connect goes
//   out with the first successful batch of each transport.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Log.h"
#include "nvk/Never.h"
#include "nvk/Result.h"
#include "nvk/RetryWithBackoff.h"
#include "nvk/URL.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/WebSocketTopic.h"
#include "nvk/WebSocketTransport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace nvk {

class ApplicationStateObserver;
class WebSocketShadowPingService;
struct StatsigFeatureFlag;

// "quorrel-ios-web-socket-presence-disabled" (not dynamic); whoever builds
// the service passes its negation as webSocketPresenceEnabled.
const StatsigFeatureFlag& webSocketPresenceDisabledFlag();

struct WebSocketConnectionStatus {
    struct ReceivedURL {
        URL url;
        friend bool operator==(const ReceivedURL& a, const ReceivedURL& b) {
            return a.url.absoluteString() == b.url.absoluteString();
        }
    };
    struct Connecting {
        std::int64_t attempt = 1;
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    struct Disconnected {
        friend bool operator==(Disconnected, Disconnected) { return true; }
    };
    struct Connected {
        friend bool operator==(Connected, Connected) { return true; }
    };
    std::variant<ReceivedURL, Connecting, Disconnected, Connected> value = Disconnected{};

    static WebSocketConnectionStatus receivedURL(URL url) { return {ReceivedURL{std::move(url)}}; }
    static WebSocketConnectionStatus connecting(std::int64_t attempt) { return {Connecting{attempt}}; }
    static WebSocketConnectionStatus disconnected() { return {Disconnected{}}; }
    static WebSocketConnectionStatus connected() { return {Connected{}}; }
    friend bool operator==(const WebSocketConnectionStatus&, const WebSocketConnectionStatus&) = default;
    // "connecting(2)", "receivedURL(wss://...)", "connected", "disconnected".
    std::string description() const;
};

using WebSocketEventStream = AnyAsyncSequence<Result<WebSocketPayload>, Never>;
using WebSocketTopicEventStream = AnyAsyncSequence<Result<WebSocketTopic::Event>, Never>;

class WebSocketService {
public:
    virtual ~WebSocketService();
    // On the main executor; a new subscriber first gets the current value.
    virtual AnyPublisher<WebSocketConnectionStatus, Never> status() const = 0;
    virtual Async<void> start() = 0;
    virtual Async<void> stop() = 0;
    virtual Async<void> startIfNeeded() = 0;
    // Non-topic payloads and terminal failures; each iterator joins when it
    // is made and sees only what is sent after that.
    virtual WebSocketEventStream events() = 0;
    virtual Async<WebSocketTopicEventStream> subscribe(WebSocketTopic topic) = 0;
};

class WebSocketServiceProviding {
public:
    virtual ~WebSocketServiceProviding() = default;
    virtual std::shared_ptr<WebSocketService> webSocketService() const = 0;
};

class DefaultWebSocketService final : public WebSocketService,
                                      public std::enable_shared_from_this<DefaultWebSocketService> {
public:
    // One transport per attempt, from the service's log copy, the decoder
    // and the attempt's session configuration.
    using MakeWebSocket =
        std::function<std::shared_ptr<WebSocket>(const Log& log, const JSONDecoder& decoder, URLSessionConfiguration configuration)>;

    struct Options {
        bool webSocketShadowPingEnabled = false;
        bool waitsForConnectivity = false;
        // The caller passes the negation of the presence-disabled gate.
        bool webSocketPresenceEnabled = true;
        // The backend API root the registration goes to;
        // BaseAPI::backendAPIURL() when absent.
        std::optional<URL> backendRoot{};
        // Passed to the registration and shadow-ping requests.
        BaseAPI::RequestOptions requestOptions{};
        // The back-off's wait between attempts; nvk::sleep when empty.
        BackoffSleep sleep{};
        // DefaultWebSocket with the shared pinning, a 20 s ping and the
        // catch-up payload limit of the remote configuration when empty.
        MakeWebSocket makeWebSocket{};
        // The API client's process-wide observer slot when null.
        std::shared_ptr<ApplicationStateObserver> applicationStateObserver{};
    };

    static std::shared_ptr<DefaultWebSocketService> make(std::shared_ptr<BaseAPI> api, Options options);
    ~DefaultWebSocketService() override;

    AnyPublisher<WebSocketConnectionStatus, Never> status() const override;
    Async<void> start() override;
    Async<void> stop() override;
    Async<void> startIfNeeded() override;
    WebSocketEventStream events() override;
    Async<WebSocketTopicEventStream> subscribe(WebSocketTopic topic) override;

    const Options& options() const { return options_; }
    // Present exactly when built with shadow ping enabled.
    const std::shared_ptr<WebSocketShadowPingService>& shadowPingService() const { return shadowPing_; }
    // Every line of this instance starts with "[<UUID>] ".
    const Log& log() const { return log_; }
    // How many topics the service keeps a subject for; for tests and
    // diagnostics.
    Async<std::size_t> topicCount();

    struct State;

private:
    DefaultWebSocketService(std::shared_ptr<BaseAPI> api, Options options);

    void connect(std::int64_t attempt);
    void disconnect();
    void clearConnection();
    static Async<void> establishWebSocket(std::weak_ptr<DefaultWebSocketService> weak, std::uint64_t generation);
    static Async<void> attempt(std::weak_ptr<DefaultWebSocketService> weak, std::uint64_t generation, std::int64_t number);
    Async<void> didConnect(std::shared_ptr<WebSocket> socket);
    void handleIncoming(const WebSocketElement& element, std::vector<std::uint8_t> rawData);
    Async<void> sendSubscribeCommands(std::vector<WebSocketTopic> topics);
    Async<bool> send(std::vector<WebSocketTopic::Command> commands);
    void startPresenceObservationIfNeeded();
    static Async<void> applyPresence(std::weak_ptr<DefaultWebSocketService> weak, WebSocketTopic::Presence::State state);
    void writeStatus(const WebSocketConnectionStatus& status);
    void failEverySubscriber(const ErrorPtr& error);
    // Hands result to every listener of the topic; an event past a
    // listener's bound ends that listener with fellBehind instead.
    void route(const std::string& topicId, const Result<WebSocketTopic::Event>& result);
    // Hands result to every iterator of events(), with the same bound.
    void routeEvent(const Result<WebSocketPayload>& result);
    void logFailure(std::string text, const ErrorPtr& error);

    std::shared_ptr<BaseAPI> api_;
    Options options_;
    Log log_;
    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<WebSocketShadowPingService> shadowPing_;
    std::unique_ptr<State> state_;
};

}  // namespace nvk
