/*
 * Times the stages of one web-socket session and reports each as a histogram: start to received
 * URL, received URL to connected, and ping sent to ping received. start() records the first
 * instant, setConnectionStatus() drives the next two stages, and reaching Connected launches a
 * background task that sends a ping carrying pingID_. Incoming payloads enter through enqueue(),
 * which bounds how many wait, and are handled on the main executor, where a ping event with the
 * same id closes the last measurement. A stage whose starting instant is not set yet records
 * nothing.
 */
#include "nvk/WebSocketShadowPingService.h"

#include "nvk/APICoding.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/UUID.h"
#include "nvk/WebSocketRegisterAPI.h"

#include <string>
#include <utility>

namespace nvk {

namespace {

double millisecondsSince(SuspendingClock::Instant start) {
    return static_cast<double>((SuspendingClock::now() - start).milliseconds());
}

}  // namespace

const Log& shadowPingLog() {
    // Allocated once and not deleted, so the log stays usable for code that still runs during
    // static destruction.
    static const Log* log = new Log("shadow_ping");
    return *log;
}

// Shared ownership is a precondition of the other methods: start() calls shared_from_this(), and
// the tasks capture weak_from_this().
std::shared_ptr<WebSocketShadowPingService> WebSocketShadowPingService::make(std::shared_ptr<BaseAPI> api, Options options) {
    return std::shared_ptr<WebSocketShadowPingService>(new WebSocketShadowPingService(std::move(api), std::move(options)));
}

WebSocketShadowPingService::WebSocketShadowPingService(std::shared_ptr<BaseAPI> api, Options options)
    : api_(std::move(api)), options_(std::move(options)), pingID_(UUID().uuidString()) {}

Async<void> WebSocketShadowPingService::start() {
    auto self = shared_from_this();
    co_await MainExecutor::shared().hop();
    // A repeated start() keeps the first instant and does not count "init" again.
    if (connectionStartTime_) co_return;
    connectionStartTime_ = SuspendingClock::now();
    shadowPingLog().count("init", 1, "ios.");
}

void WebSocketShadowPingService::setConnectionStatus(WebSocketConnectionStatus status) {
    // The new status is stored first because connectionStatusDidChange() reads it from the member
    // and is handed only the old one.
    auto old = std::exchange(connectionStatus_, std::move(status));
    connectionStatusDidChange(old);
}

void WebSocketShadowPingService::connectionStatusDidChange(const WebSocketConnectionStatus& old) {
    if (connectionStatus_ == old) return;
    if (std::holds_alternative<WebSocketConnectionStatus::ReceivedURL>(connectionStatus_.value)) {
        // The flag outlives a reconnect, so this stage is measured at most once per object.
        if (hasHandledReceivedURL_ || !connectionStartTime_) return;
        hasHandledReceivedURL_ = true;
        receivedURLTime_ = SuspendingClock::now();
        shadowPingLog().histogram("get_socket_url", millisecondsSince(*connectionStartTime_), "ios.");
    } else if (std::holds_alternative<WebSocketConnectionStatus::Connected>(connectionStatus_.value)) {
        if (hasHandledConnected_ || !receivedURLTime_) return;
        hasHandledConnected_ = true;
        shadowPingLog().histogram("connect", millisecondsSince(*receivedURLTime_), "ios.");
        const URL root = options_.backendRoot ? *options_.backendRoot : BaseAPI::backendAPIURL();
        // The task owns copies of all it sends and only a weak reference to the service, so the
        // ping still goes out if the service is destroyed first.
        Task<void>(TaskOptions{.name = "shadowPing", .priority = TaskPriority::background, .executor = MainExecutor::shared()},
                   [weak = weak_from_this(), api = api_, id = pingID_, root, options = options_.requestOptions] {
                       return sendShadowPingTask(weak, api, id, root, options);
                   });
    }
}

Async<void> WebSocketShadowPingService::sendShadowPingTask(std::weak_ptr<WebSocketShadowPingService> weak,
                                                           std::shared_ptr<BaseAPI> api, std::string pingID, URL root,
                                                           BaseAPI::RequestOptions options) {
    // Set before the send is awaited, since handle() ignores a matching ping that has no sent
    // time. The strong reference ends with this statement and does not keep the service alive
    // during the request.
    if (auto self = weak.lock()) self->sentPingTime_ = SuspendingClock::now();
    shadowPingLog().count("send_ping", 1, "ios.");
    ErrorPtr failure;
    try {
        co_await sendShadowPing(*api, std::move(pingID), std::move(root), std::move(options));
    } catch (const Error& error) {
        failure = error.clone();
    }
    if (failure) shadowPingLog().error("Failed to send shadow ping", {.error = failure});
}

void WebSocketShadowPingService::enqueue(WebSocketPayload payload) {
    // A slot is taken before the job exists, so the bound holds however many
    // threads enqueue at once.
    std::size_t waiting = queued_.load();
    // A failed exchange reloads waiting, so the limit is checked again against the current count
    // on each round.
    do {
        if (waiting >= kMaximumQueuedPayloads) {
            if (!dropping_.exchange(true)) {
                shadowPingLog().warn("Dropping web-socket payloads: " + std::to_string(kMaximumQueuedPayloads) +
                                     " already wait for the main executor");
            }
            return;
        }
    } while (!queued_.compare_exchange_weak(waiting, waiting + 1));
    Task<void>(TaskOptions{.executor = MainExecutor::shared()},
               [weak = weak_from_this(), payload = std::move(payload)]() -> Async<void> {
                   auto self = weak.lock();
                   if (!self) co_return;
                   // A later run of drops is logged again once this one has drained.
                   if (self->queued_.fetch_sub(1) == 1) self->dropping_.store(false);
                   self->handle(payload);
               });
}

void WebSocketShadowPingService::handle(const WebSocketPayload& payload) {
    std::optional<WebSocketPingEvent> event;
    try {
        event = WebSocketPingEvent::make(payload, APICoding::decoder());
    } catch (const Error& error) {
        shadowPingLog().error("Failed decoding event", {.error = error.clone()});
        return;
    }
    if (event) handle(*event);
}

void WebSocketShadowPingService::handle(const WebSocketPingEvent& event) {
    if (hasHandledPing_) return;
    if (event.pingId == pingID_) {
        // Returning before hasHandledPing_ is set leaves a later matching ping free to be
        // measured.
        if (!sentPingTime_) return;
        hasHandledPing_ = true;
        shadowPingLog().histogram("receive_ping", millisecondsSince(*sentPingTime_), "ios.");
        return;
    }
    // The id is the peer's text: neither it nor a record per ping goes to the log.
    if (std::exchange(hasLoggedForeignPing_, true)) return;
    shadowPingLog().warn("ping ID does not match this service's: " + pingID_);
}

}  // namespace nvk
