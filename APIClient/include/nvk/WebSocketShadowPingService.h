#pragma once
// Measures, once per web-socket service, how long the first connection
// takes to come up and how long a message takes from the backend to the
// client over it: start() to the address ("get_socket_url"), the address
// to the open socket ("connect"), then a shadow ping sent over HTTP and
// the time until the socket brings a ping event with its id back
// ("receive_ping"). Metrics only ("ios." namespace, whole milliseconds on
// the monotonic clock); nothing depends on them and no failure leaves it.
//
// Main executor only, but for enqueue() and queuedPayloads(), which any
// thread may call. Each stage is measured at most once and needs the one
// before it; later reconnections measure nothing.
//
// What a peer's payloads may cost: enqueue() keeps at most
// kMaximumQueuedPayloads waiting for the main executor and drops the rest
// (the measurement is all they serve), with one log record per run of
// drops. A ping that is not this service's own is logged once, without
// its id (the peer's text).

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Clocks.h"
#include "nvk/Log.h"
#include "nvk/URL.h"
#include "nvk/WebSocketService.h"
#include "nvk/WebSocketTopic.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

// The "shadow_ping" log.
const Log& shadowPingLog();

class WebSocketShadowPingService final : public std::enable_shared_from_this<WebSocketShadowPingService> {
public:
    struct Options {
        // BaseAPI::backendAPIURL() when absent.
        std::optional<URL> backendRoot{};
        BaseAPI::RequestOptions requestOptions{};
    };

    static std::shared_ptr<WebSocketShadowPingService> make(std::shared_ptr<BaseAPI> api, Options options);
    static std::shared_ptr<WebSocketShadowPingService> make(std::shared_ptr<BaseAPI> api) { return make(std::move(api), Options()); }

    // Counts "init" and starts the clock the first time; later calls do
    // nothing.
    Async<void> start();
    const WebSocketConnectionStatus& connectionStatus() const { return connectionStatus_; }
    // Runs the status reaction with the previous value.
    void setConnectionStatus(WebSocketConnectionStatus status);
    // A non-topic payload, from any thread: handed to handle(payload) on
    // the main executor, or dropped while kMaximumQueuedPayloads wait.
    void enqueue(WebSocketPayload payload);
    static constexpr std::size_t kMaximumQueuedPayloads = 16;
    // Payloads enqueued and not yet handled.
    std::size_t queuedPayloads() const noexcept { return queued_.load(); }
    // A non-topic payload: a ping event goes on to handle(event).
    void handle(const WebSocketPayload& payload);
    void handle(const WebSocketPingEvent& event);
    const std::string& pingID() const { return pingID_; }

private:
    WebSocketShadowPingService(std::shared_ptr<BaseAPI> api, Options options);
    void connectionStatusDidChange(const WebSocketConnectionStatus& old);
    static Async<void> sendShadowPingTask(std::weak_ptr<WebSocketShadowPingService> weak, std::shared_ptr<BaseAPI> api,
                                          std::string pingID, URL root, BaseAPI::RequestOptions options);

    std::shared_ptr<BaseAPI> api_;
    Options options_;
    WebSocketConnectionStatus connectionStatus_ = WebSocketConnectionStatus::disconnected();
    std::string pingID_;
    bool hasHandledReceivedURL_ = false;
    bool hasHandledConnected_ = false;
    bool hasHandledPing_ = false;
    bool hasLoggedForeignPing_ = false;
    // Any thread.
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> dropping_{false};
    std::optional<SuspendingClock::Instant> connectionStartTime_;
    std::optional<SuspendingClock::Instant> receivedURLTime_;
    std::optional<SuspendingClock::Instant> sentPingTime_;
};

}  // namespace nvk
