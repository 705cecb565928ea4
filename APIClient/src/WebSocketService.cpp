/*
 * Keeps one web socket to the backend and shares what it receives among topic subscribers and
 * events() streams. start() runs a connection task whose attempts register for an address, open
 * the socket, send the connect and subscribe commands and then read until the stream ends. The
 * connection state belongs to the service's serial executor, so the asynchronous public methods
 * hop there first; the list of event listeners has its own lock. A generation number, raised when
 * a connection is made or cleared, lets older work see that it is stale and leave.
 */
#include "nvk/WebSocketService.h"

#include "nvk/APICoding.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/AsyncStream.h"
#include "nvk/Cancellation.h"
#include "nvk/CertificatePinning.h"
#include "nvk/ErrorClassification.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/MainActorPublished.h"
#include "nvk/MainExecutor.h"
#include "nvk/PubSubRemoteConfig.h"
#include "nvk/Map.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sink.h"
#include "nvk/Task.h"
#include "nvk/TaskConveniences.h"
#include "nvk/URLError.h"
#include "nvk/UUID.h"
#include "nvk/UserAgent.h"
#include "nvk/WebSocketRegisterAPI.h"
#include "nvk/WebSocketShadowPingService.h"

#include <limits>
#include <atomic>
#include <map>
#include <set>
#include <mutex>

namespace nvk {

namespace {

using Command = WebSocketTopic::Command;
using PresenceState = WebSocketTopic::Presence::State;
using TopicResult = Result<WebSocketTopic::Event>;
using EventResult = Result<WebSocketPayload>;

// What a subscriber (of a topic or of events()) may leave untaken before
// it is cut off: a peer's flood must not grow a slow subscriber's buffer
// without bound. One element always fits, so a catch-up up to the payload
// limit is never refused by this bound alone.
constexpr std::int64_t kMaximumPendingElements = 1024;
constexpr std::int64_t kMaximumPendingBytes = 16 * 1024 * 1024;

// What an element holds of the peer's bytes, as the bound counts it.
std::int64_t bytesOf(const TopicResult& result) {
    const auto* event = result.value();
    // A failure carries none of the peer's bytes and counts as 0, though deliver still counts it
    // as an element.
    if (event == nullptr) return 0;
    const auto bytesOfMessage = [](const WebSocketTopic::Message& message) {
        return static_cast<std::int64_t>(message.payload.size() + message.type.size() + message.id.rawValue().size() +
                                          (message.offset ? message.offset->rawValue().size() : 0));
    };
    if (const auto* live = std::get_if<WebSocketTopic::Event::Live>(&event->value)) return bytesOfMessage(live->message);
    // Whatever is not a live event is taken to be a catch-up, which counts as the sum of its
    // messages: two messages of 100 and 50 bytes count 150.
    std::int64_t total = 0;
    for (const auto& message : std::get<WebSocketTopic::Event::Catchup>(event->value).messages) {
        total += bytesOfMessage(message);
    }
    return total;
}
std::int64_t bytesOf(const EventResult& result) {
    const auto* payload = result.value();
    return payload ? static_cast<std::int64_t>(payload->payload.size() + payload->type.size()) : 0;
}

// One subscriber: its stream's producer side and what it has not taken
// yet (raised as elements are routed to it, lowered by the consumer as it
// takes them).
template <class Element>
struct Listener {
    using Stream = AsyncStream<Element>;
    explicit Listener(typename Stream::Continuation made) : continuation(std::move(made)) {}
    typename Stream::Continuation continuation;
    // Atomic because the service raises the counts on its side while a consumer may lower them
    // from another thread.
    std::atomic<std::int64_t> pendingElements{0};
    std::atomic<std::int64_t> pendingBytes{0};
    // Set when the stream terminated (consumer gone, cancelled or cut off).
    std::atomic<bool> ended{false};
};
using TopicListener = Listener<TopicResult>;
using EventListener = Listener<EventResult>;

// The consumer's side of a listener: each element taken lowers its counts.
template <class Element>
Async<std::optional<Element>> takeListened(AsyncStream<Element> stream, std::weak_ptr<Listener<Element>> weak) {
    auto value = co_await stream.next();
    if (value) {
        // The service may have dropped the listener already; what the stream still holds is handed
        // out all the same, only uncounted.
        if (auto listener = weak.lock()) {
            listener->pendingElements.fetch_sub(1);
            // Must use the same measure as deliver, so that a counted element gives back exactly
            // what it added.
            listener->pendingBytes.fetch_sub(bytesOf(*value));
        }
    }
    co_return value;
}

// A new listener and the stream it feeds, listening from now on.
template <class Element>
std::pair<std::shared_ptr<Listener<Element>>, AsyncStream<Element>> makeListener() {
    auto made = AsyncStream<Element>::makeStream();
    auto listener = std::make_shared<Listener<Element>>(made.continuation);
    // The handler holds the listener weakly: the listener owns the continuation, and a strong
    // reference back would keep both alive for good. It only sets a flag, since it may not touch
    // the listener lists; dropEnded removes the entry later.
    made.continuation.setOnTermination([weak = std::weak_ptr<Listener<Element>>(listener)](StreamTermination) {
        if (auto ended = weak.lock()) ended->ended = true;
    });
    // The raw stream is wrapped so that every take passes through takeListened and lowers the
    // counts.
    auto stream = AsyncStream<Element>::unfolding(
        [inner = std::move(made.stream), weak = std::weak_ptr<Listener<Element>>(listener)] {
            return takeListened(inner, weak);
        });
    return {std::move(listener), std::move(stream)};
}

// Hands result to listener; false when an element found it past its bound
// (it then gets fellBehind after what it holds, and its stream ends).
// Failures always go through.
template <class Element>
bool deliver(Listener<Element>& listener, const Element& result) {
    // The bound is tested before the new element is added, so the total may pass it by one
    // element. With one byte less than 16 MiB pending, a 5 MiB element is still accepted and the
    // next one is refused; with 1024 elements pending, the next is refused whatever its size.
    if (result.value() != nullptr && (listener.pendingElements.load() >= kMaximumPendingElements ||
                                      listener.pendingBytes.load() >= kMaximumPendingBytes)) {
        listener.continuation.yield(Element::failure(webSocketSubscriberFellBehindError()));
        listener.continuation.finish();
        return false;
    }
    // Counted before the yield, because a consumer on another thread may take the element at once
    // and would otherwise lower the counts before they were raised.
    listener.pendingElements.fetch_add(1);
    listener.pendingBytes.fetch_add(bytesOf(result));
    listener.continuation.yield(result);
    return true;
}

template <class Element>
void dropEnded(std::vector<std::shared_ptr<Listener<Element>>>& listeners) {
    std::erase_if(listeners, [](const auto& listener) { return listener->ended.load(); });
}

std::optional<PresenceState> presenceFor(ApplicationState state) {
    switch (state.kind()) {
        case ApplicationState::Kind::active: return PresenceState::foreground;
        // An inactive app is reported as background, and an unknown state as nothing, which leaves
        // the last known presence in place.
        case ApplicationState::Kind::inactive:
        case ApplicationState::Kind::background: return PresenceState::background;
        case ApplicationState::Kind::unknown: return std::nullopt;
    }
    return std::nullopt;
}

void throwIfCancelled() {
    if (isTaskCancelled()) throw CancellationError();
}

// The presence subscription, made on the main executor and cancelled from
// the service's.
struct PresenceObservation {
    std::mutex mutex;
    AnyCancellable token;
    bool cancelled = false;
    // cancel() can run before the main executor has made the subscription. The token that arrives
    // late is then cancelled here instead of being stored, or it would go on delivering after the
    // stop.
    void keep(AnyCancellable made) {
        std::unique_lock lock(mutex);
        if (!cancelled) {
            token = std::move(made);
            return;
        }
        // Unlocked first, so that code run by the cancellation cannot meet this mutex while it is
        // held; cancel() moves the token out for the same reason.
        lock.unlock();
        made.cancel();
    }
    void cancel() {
        AnyCancellable ended;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            ended = std::move(token);
        }
        ended.cancel();
    }
};

}  // namespace

std::string WebSocketConnectionStatus::description() const {
    if (const auto* received = std::get_if<ReceivedURL>(&value)) return "receivedURL(" + received->url.absoluteString() + ")";
    if (const auto* connecting = std::get_if<Connecting>(&value)) return "connecting(" + std::to_string(connecting->attempt) + ")";
    return std::holds_alternative<Connected>(value) ? "connected" : "disconnected";
}

const StatsigFeatureFlag& webSocketPresenceDisabledFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-web-socket-presence-disabled", false);
    return *flag;
}

WebSocketService::~WebSocketService() = default;

struct DefaultWebSocketService::State {
    // The iterators of events(), each registered when it is made (from any
    // thread, hence the lock).
    std::mutex eventListenersMutex;
    std::vector<std::shared_ptr<EventListener>> eventListeners;
    MainActorPublished<WebSocketConnectionStatus> status{WebSocketConnectionStatus::disconnected(), true};
    // The running connection and its number: work of an older one that
    // is still winding down must not touch the newer one's state.
    std::optional<Task<void>> connection;
    std::uint64_t connectionGeneration = 0;
    // The listeners of each subscribed topic id, the entry made by the
    // first subscribe(): frames for any other id are dropped, so a peer
    // naming ids nobody asked for cannot grow this.
    std::map<std::string, std::vector<std::shared_ptr<TopicListener>>> topicListeners;
    // Topics one of whose listeners was cut off for falling behind: the
    // next subscribe() of the id sends its subscribe command again, so the
    // new stream can catch up from the offset it names.
    std::set<std::string> resubscribeDue;
    // Set when a socket opens and emptied by clearConnection(). Without it send() returns false;
    // nothing is queued for later.
    std::function<Async<void>(std::vector<std::uint8_t>)> sendData;
    // Raised for each opened socket. The retries of one connection can open several sockets under
    // the same connection generation, so that number alone cannot tell them apart.
    std::uint64_t transportGeneration = 0;
    std::int64_t nextCommandID = 1;
    bool hasSentConnectCommand = false;
    // By topic id: each subscribed topic at its latest offset.
    std::map<std::string, WebSocketTopic> activeSubscriptions;
    // Kept when a connection ends, so that the next connect command can carry it.
    std::optional<PresenceState> presenceState;
    std::shared_ptr<PresenceObservation> presence;
    std::shared_ptr<ApplicationStateObserver> applicationStateObserver;

};

// The object must be owned by a shared pointer, because its methods call shared_from_this() and
// weak_from_this().
std::shared_ptr<DefaultWebSocketService> DefaultWebSocketService::make(std::shared_ptr<BaseAPI> api, Options options) {
    return std::shared_ptr<DefaultWebSocketService>(new DefaultWebSocketService(std::move(api), std::move(options)));
}

DefaultWebSocketService::DefaultWebSocketService(std::shared_ptr<BaseAPI> api, Options options)
    : api_(std::move(api)),
      options_(std::move(options)),
      log_(webSocketLog().withMessagePrefix("[" + UUID().uuidString() + "] ")),
      executor_(SerialExecutor::make("web-socket-service")),
      state_(std::make_unique<State>()) {
    state_->applicationStateObserver =
        options_.applicationStateObserver ? options_.applicationStateObserver : BaseAPI::applicationStateObserver();
    if (options_.webSocketShadowPingEnabled) {
        shadowPing_ = WebSocketShadowPingService::make(
            api_, {.backendRoot = options_.backendRoot, .requestOptions = options_.requestOptions});
    }
    // A factory given in the options replaces this one entirely, including its pinning, ping
    // interval and message limit.
    if (!options_.makeWebSocket) {
        options_.makeWebSocket = [](const Log& log, const JSONDecoder& decoder, URLSessionConfiguration configuration) {
            DefaultWebSocket::Options socket;
            socket.configuration = std::move(configuration);
            socket.certificatePinning = CertificatePinning::shared();
            socket.pingInterval = Duration::seconds(20);
            socket.log = log;
            // Only the address is stored, so the decoder must outlive the socket.
            socket.decoder = &decoder;
            socket.maximumMessageSize = [] { return catchupPayloadLimitBytes(); };
            return std::shared_ptr<WebSocket>(DefaultWebSocket::make(std::move(socket)));
        };
    }
}

DefaultWebSocketService::~DefaultWebSocketService() {
    // A task on the main executor may still hold the observation and be about to subscribe;
    // cancelling makes it give that subscription up.
    if (state_->presence) state_->presence->cancel();
}

AnyPublisher<WebSocketConnectionStatus, Never> DefaultWebSocketService::status() const {
    return state_->status.projectedValue();
}

WebSocketEventStream DefaultWebSocketService::events() {
    // Each iterator gets a listener of its own, so several can read side by side and each sees the
    // events from its creation on. Calling events() without iterating registers nothing.
    return WebSocketEventStream([weak = weak_from_this()] {
        auto [listener, stream] = makeListener<EventResult>();
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->state_->eventListenersMutex);
            dropEnded(self->state_->eventListeners);
            self->state_->eventListeners.push_back(std::move(listener));
        } else {
            // The service is gone, so the stream is ended at once; otherwise its reader would wait
            // forever.
            listener->continuation.finish();
        }
        return WebSocketEventStream(std::move(stream)).makeAsyncIterator();
    });
}

Async<void> DefaultWebSocketService::start() {
    // Keeps the service alive across the suspension below, whatever the caller does with its own
    // reference.
    auto self = shared_from_this();
    co_await executor_->hop();
    // A live connection stays as it is, and so does the status that
    // describes it.
    if (state_->connection) co_return;
    startPresenceObservationIfNeeded();
    writeStatus(WebSocketConnectionStatus::connecting(1));
    connect(0);
    if (shadowPing_) {
        Task<void>(TaskOptions{.priority = TaskPriority::background, .executor = MainExecutor::shared()},
                   [weak = std::weak_ptr<WebSocketShadowPingService>(shadowPing_)]() -> Async<void> {
                       if (auto shadow = weak.lock()) co_await shadow->start();
                   });
    }
}

Async<void> DefaultWebSocketService::startIfNeeded() {
    auto self = shared_from_this();
    co_await executor_->hop();
    if (state_->connection) co_return;
    // start() tests for a connection again after its own hop, so two callers arriving together do
    // not open two.
    co_await start();
}

// Ends the connection and the presence observation but keeps the subscriptions and their
// listeners. Streams therefore stay open, and a later start() subscribes to the same topics again
// from their latest offsets.
Async<void> DefaultWebSocketService::stop() {
    auto self = shared_from_this();
    co_await executor_->hop();
    if (state_->presence) {
        state_->presence->cancel();
        state_->presence.reset();
    }
    // disconnect() returns early when there is no connection, so the state is cleared and the
    // status written here as well. After a live connection this raises the generation twice, which
    // does no harm because it is only compared for equality.
    disconnect();
    clearConnection();
    writeStatus(WebSocketConnectionStatus::disconnected());
}

void DefaultWebSocketService::connect(std::int64_t attempt) {
    if (state_->connection) return;
    disconnect();
    // Taken before the task is made, so the task carries its own number and can compare it with
    // the current one later.
    const auto generation = ++state_->connectionGeneration;
    state_->connection = Task<void>(TaskOptions{.name = "webSocketConnection", .priority = TaskPriority::utility, .executor = executor_},
                                    [weak = weak_from_this(), generation] { return establishWebSocket(weak, generation); });
    writeStatus(WebSocketConnectionStatus::connecting(attempt + 1));
}

void DefaultWebSocketService::disconnect() {
    if (!state_->connection) return;
    // Cancelling only asks the task to end. Clearing the connection raises the generation, and
    // that keeps whatever is still running from touching the state.
    state_->connection->cancel();
    clearConnection();
    writeStatus(WebSocketConnectionStatus::disconnected());
}

void DefaultWebSocketService::clearConnection() {
    state_->sendData = nullptr;
    state_->hasSentConnectCommand = false;
    state_->connection.reset();
    ++state_->connectionGeneration;
}

// Static and given a weak reference, so a connection that is waiting or retrying does not keep the
// service alive. It returns quietly on success and cancellation; another failure clears the
// connection and is passed to the subscribers.
Async<void> DefaultWebSocketService::establishWebSocket(std::weak_ptr<DefaultWebSocketService> weak, std::uint64_t generation) {
    std::shared_ptr<SerialExecutor> executor;
    // Doubling from 1 s over four retries gives 1, 2, 4 and 8 s, so the 64 s cap is not reached
    // with these values.
    BackoffOptions backoff{.maxRetries = 4,
                           .factor = 2.0,
                           .initialDelay = Duration::seconds(1),
                           .maxDelay = Duration::seconds(64),
                           // Every attempt asks for a new registration, so a refused
                           // address (a plain "ws" one) may not come again.
                           .canRetry = [](const Error& error) {
                               return shouldRetryRequest(error) ||
                                      (error.domain() == kURLErrorDomain &&
                                       error.code() == static_cast<std::int64_t>(URLError::Code::unsupportedURL));
                           }};
    {
        // The strong reference ends with this block, before the long wait for the attempts.
        auto self = weak.lock();
        if (!self) co_return;
        self->writeStatus(WebSocketConnectionStatus::connecting(1));
        executor = self->executor_;
        backoff.sleep = self->options_.sleep;
        backoff.isolation = executor;
    }
    Task<void> attempts(TaskOptions{.name = "webSocketAttempts", .executor = executor},
                        [backoff, weak, generation]() {
                            return executeWithBackoff(backoff, [weak, generation](std::int64_t number) {
                                return attempt(weak, generation, number);
                            });
                        });
    ErrorPtr failure;
    try {
        co_await cancellableValue(attempts);
    } catch (...) {
        failure = toError(std::current_exception());
    }
    // Nothing is left to tidy up here: a connection that ended normally was cleared by attempt(),
    // and a cancelled one by disconnect().
    if (!failure || isCancellation(failure)) co_return;
    auto self = weak.lock();
    // The failure may belong to a connection that has been replaced meanwhile; reporting it would
    // tear down the newer one.
    if (!self || self->state_->connectionGeneration != generation) co_return;
    self->logFailure("Unrecoverable failure, clearing configuration to force reconnect with next URL", failure);
    self->clearConnection();
    self->writeStatus(WebSocketConnectionStatus::disconnected());
    self->failEverySubscriber(failure);
}

// Makes one try at a connection and, if it opens, serves it until it ends. An exception hands the
// decision about a retry to the backoff, while a normal return ends the attempts. After a
// suspension the service is looked up again and the generation compared, since either may have
// changed.
Async<void> DefaultWebSocketService::attempt(std::weak_ptr<DefaultWebSocketService> weak, std::uint64_t generation,
                                             std::int64_t number) {
    ErrorPtr failure;
    try {
        std::shared_ptr<BaseAPI> api;
        URL root = BaseAPI::backendAPIURL();
        BaseAPI::RequestOptions requestOptions;
        {
            auto self = weak.lock();
            if (!self || self->state_->connectionGeneration != generation) co_return;
            self->writeStatus(WebSocketConnectionStatus::connecting(number + 1));
            // Copied out so that the client, which registerWebSocket() takes by reference,
            // outlives the service if that is destroyed during the request.
            api = self->api_;
            if (self->options_.backendRoot) root = *self->options_.backendRoot;
            requestOptions = self->options_.requestOptions;
        }
        const auto registration = co_await registerWebSocket(*api, std::move(root), std::move(requestOptions));
        throwIfCancelled();
        // Only a TLS address is opened: a "ws" one would carry the channel
        // without the pinning the connection relies on.
        URL url = webSocketURLForOpening(registration);
        std::shared_ptr<WebSocket> socket;
        URLRequest request(url);
        {
            auto self = weak.lock();
            if (!self || self->state_->connectionGeneration != generation) co_return;
            self->writeStatus(WebSocketConnectionStatus::receivedURL(url));
            auto configuration = makeDefaultURLSessionConfiguration(
                std::chrono::duration<double>(std::numeric_limits<double>::max()), {});
            configuration.waitsForConnectivity = self->options_.waitsForConnectivity;
            socket = self->options_.makeWebSocket(self->log_, APICoding::decoder(), std::move(configuration));
        }
        request.timeoutInterval = 60;
        request.setValue(userAgent(), "Origin");
        auto stream = co_await socket->stream(std::move(request));
        {
            auto self = weak.lock();
            if (!self || self->state_->connectionGeneration != generation) co_return;
            // Written before the commands go out, so an observer can see connected while the
            // subscriptions are still being sent.
            self->writeStatus(WebSocketConnectionStatus::connected());
            co_await self->didConnect(socket);
        }
        for (;;) {
            auto received = co_await stream.next();
            throwIfCancelled();
            if (!received) break;
            // Locked anew for each message after the wait, so that an idle socket does not keep
            // the service alive.
            auto self = weak.lock();
            if (!self) co_return;
            if (self->state_->connectionGeneration != generation) co_return;
            self->handleIncoming(received->first, std::move(received->second));
        }
        auto self = weak.lock();
        if (!self || self->state_->connectionGeneration != generation) co_return;
        // The socket ended without an error. No retry follows; the service stays disconnected
        // until it is started again.
        self->clearConnection();
        self->writeStatus(WebSocketConnectionStatus::disconnected());
        co_return;
    } catch (...) {
        failure = toError(std::current_exception());
    }
    // Returning normally keeps the backoff from treating a cancellation as a failure to retry.
    if (isCancellation(failure)) co_return;
    if (auto self = weak.lock()) self->logFailure("Failed to connect (retry " + std::to_string(number) + ")", failure);
    failure->raise();
}

// Prepares the state for a fresh socket and sends every known topic at its latest offset, which is
// how subscriptions survive a reconnect. Command ids start again at 1.
Async<void> DefaultWebSocketService::didConnect(std::shared_ptr<WebSocket> socket) {
    state_->sendData = [socket](std::vector<std::uint8_t> bytes) { return socket->send(std::move(bytes)); };
    state_->nextCommandID = 1;
    state_->hasSentConnectCommand = false;
    ++state_->transportGeneration;
    std::vector<WebSocketTopic> topics;
    // Copied because sending suspends, and a subscribe() running meanwhile may change the map.
    for (const auto& [id, topic] : state_->activeSubscriptions) topics.push_back(topic);
    co_await sendSubscribeCommands(std::move(topics));
}

// An element is either a batch of topic frames, which go to the listeners of their topics, or a
// plain payload, which goes to the events() streams and to the shadow ping service.
void DefaultWebSocketService::handleIncoming(const WebSocketElement& element, std::vector<std::uint8_t> rawData) {
    if (const auto* frames = element.rightValue()) {
        // Frames of topics nobody subscribed to are dropped before they
        // become events: a subject made for them would deliver nothing (a
        // later subscriber gets only later events).
        const auto subscribed = [this](const WebSocketTopic::ID& id) {
            return state_->activeSubscriptions.contains(id.rawValue());
        };
        for (auto& event : makeEvents(*frames, APICoding::encoder(), subscribed)) {
            // A copy: the event is moved into the routed value.
            const std::string topicId = event.topicId().rawValue();
            const auto found = state_->activeSubscriptions.find(topicId);
            if (found == state_->activeSubscriptions.end()) continue;
            // Stored before the event is moved away below, and used as the starting point when the
            // topic is subscribed again on a new socket.
            found->second.offset = resumeOffset(event, found->second.offset);
            route(topicId, TopicResult::success(std::move(event)));
        }
        return;
    }
    WebSocketPayload payload{element.leftValue()->type, std::move(rawData)};
    // The listeners get a copy, since the payload is moved to the shadow ping service afterwards;
    // the order of the two cannot be swapped.
    routeEvent(EventResult::success(payload));
    if (shadowPing_) shadowPing_->enqueue(std::move(payload));
}

// The first subscriber of a topic causes a command; a further one normally just joins and sees
// later events. If no socket is open, the topic is still recorded and goes out when one opens, so
// subscribing before start() works.
Async<WebSocketTopicEventStream> DefaultWebSocketService::subscribe(WebSocketTopic topic) {
    auto self = shared_from_this();
    co_await executor_->hop();
    const std::string id = topic.topicId.rawValue();
    // The listener is registered before the subscribe command goes out, so
    // the reply and everything routed after it reach this stream.
    auto [listener, stream] = makeListener<TopicResult>();
    auto& listeners = state_->topicListeners[id];
    dropEnded(listeners);
    listeners.push_back(std::move(listener));
    const bool resubscribe = state_->resubscribeDue.erase(id) > 0;
    if (!state_->activeSubscriptions.contains(id) || resubscribe) {
        // An offset named by the caller wins; otherwise the stored one is used. The lookup with
        // at() cannot fail, because an id is marked as due only after a subscribe() has recorded
        // it, and recorded topics are not removed. The other listeners of the topic also receive
        // the catch-up that this command brings.
        if (resubscribe && !topic.offset) topic.offset = state_->activeSubscriptions.at(id).offset;
        state_->activeSubscriptions.insert_or_assign(id, topic);
        std::vector<WebSocketTopic> topics{std::move(topic)};
        co_await sendSubscribeCommands(std::move(topics));
    }
    co_return WebSocketTopicEventStream(std::move(stream));
}

// Puts a connect command in front when this socket has not had one: two topics on a fresh socket
// give three commands, connect first. Without topics, a connect goes out alone if presence is
// enabled and none was sent yet, so that presence is reported even with nothing subscribed;
// otherwise nothing is sent.
Async<void> DefaultWebSocketService::sendSubscribeCommands(std::vector<WebSocketTopic> topics) {
    // Noted before the suspension, to tell afterwards whether the connect command went to the
    // socket that is still current.
    const auto transport = state_->transportGeneration;
    std::optional<WebSocketTopic::Presence> presence;
    if (state_->presenceState) presence = WebSocketTopic::Presence{*state_->presenceState};
    std::vector<Command> commands;
    bool includesConnect = false;
    if (!topics.empty() || !options_.webSocketPresenceEnabled || state_->hasSentConnectCommand) {
        if (topics.empty()) co_return;
        if (!state_->hasSentConnectCommand) {
            commands.push_back(Command::connect(presence));
            includesConnect = true;
        }
        for (auto& topic : topics) commands.push_back(Command::subscribe(std::move(topic)));
    } else {
        commands.push_back(Command::connect(presence));
        includesConnect = true;
    }
    const bool sent = co_await send(std::move(commands));
    // A newer transport starts over with its own connect.
    if (sent && includesConnect && state_->transportGeneration == transport) state_->hasSentConnectCommand = true;
}

// Sends the commands as one message. A failed send is logged and returned as false, not thrown, so
// subscribing does not fail because of it.
Async<bool> DefaultWebSocketService::send(std::vector<Command> commands) {
    if (!state_->sendData || commands.empty()) co_return false;
    std::vector<WebSocketTopic::CommandEnvelope> envelopes;
    envelopes.reserve(commands.size());
    // The ids are used up even if the send fails, so a number is not given out twice on one
    // socket.
    for (const auto& command : commands) envelopes.push_back({state_->nextCommandID++, command});
    // A copy, because clearConnection() may empty the member while the send is suspended.
    auto sendData = state_->sendData;
    ErrorPtr failure;
    try {
        const std::string text = encodeCommands(envelopes, APICoding::encoder());
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        co_await sendData(std::move(bytes));
    } catch (const Error& error) {
        // Cloned because the caught reference ends with the handler, while the error is still
        // needed for the log below. Exceptions not derived from Error pass through to the caller.
        failure = error.clone();
    }
    if (!failure) co_return true;
    for (const auto& command : commands) {
        switch (command.type()) {
            case Command::CommandType::connect:
                log_.error("Failed to send web socket connect command", {.error = failure});
                break;
            case Command::CommandType::subscribe:
                log_.error("Failed to send web socket subscribe command for topic: " +
                               std::get<WebSocketTopic>(command.value).topicId.rawValue(),
                           {.error = failure});
                break;
            case Command::CommandType::presence:
                log_.error("Failed to send web socket presence command", {.error = failure});
                break;
        }
    }
    co_return false;
}

void DefaultWebSocketService::startPresenceObservationIfNeeded() {
    if (!options_.webSocketPresenceEnabled || state_->presence) return;
    auto presence = std::make_shared<PresenceObservation>();
    // Stored before the task runs, so that a stop() arriving first can already cancel it.
    state_->presence = presence;
    Task<void>(TaskOptions{.name = "webSocketPresence", .executor = MainExecutor::shared()},
               [weak = weak_from_this(), presence, observer = state_->applicationStateObserver]() -> Async<void> {
                   auto self = weak.lock();
                   if (!self) co_return;
                   if (!observer) {
                       self->log_.assertionFailure(
                           "applicationStateObserver unexpectedly nil; skipping presence updates (this is programmer error)");
                       co_return;
                   }
                   auto executor = self->executor_;
                   // Released before subscribing; the subscription uses the weak reference only
                   // and does not extend the service's life.
                   self.reset();
                   presence->keep(sink(removeDuplicates(observer->statePublisher()), [weak, executor](const ApplicationState& state) {
                       const auto mapped = presenceFor(state);
                       if (!mapped || weak.expired()) return;
                       // The state arrives on the main side but the presence belongs to the
                       // service's executor, so a task carries it over.
                       Task<void>(TaskOptions{.executor = executor}, [weak, value = *mapped] { return applyPresence(weak, value); });
                   }));
               });
}

Async<void> DefaultWebSocketService::applyPresence(std::weak_ptr<DefaultWebSocketService> weak, PresenceState state) {
    auto self = weak.lock();
    // Different app states can map to one presence: going from inactive to background changes
    // nothing here and sends no second command.
    if (!self || self->state_->presenceState == state) co_return;
    self->state_->presenceState = state;
    // Before a connect command has gone out the value is only stored; sendSubscribeCommands()
    // reads it when it builds that command.
    if (!self->state_->hasSentConnectCommand) co_return;
    std::vector<Command> commands{Command::presence({state})};
    (void)co_await self->send(std::move(commands));
}

// Publishes the status even when it is unchanged, but tells the shadow ping service about real
// changes only. The old value must be read before the new one is set.
void DefaultWebSocketService::writeStatus(const WebSocketConnectionStatus& status) {
    const auto old = state_->status.wrappedValue();
    state_->status.setWrappedValue(status);
    if (old == status || !shadowPing_) return;
    Task<void>(TaskOptions{.executor = MainExecutor::shared()},
               [weak = std::weak_ptr<WebSocketShadowPingService>(shadowPing_), status]() -> Async<void> {
                   if (auto shadow = weak.lock()) shadow->setConnectionStatus(status);
                   co_return;
               });
}

// Counts the topics subscribed so far, including those whose listeners have all ended, since their
// entries stay in the map.
Async<std::size_t> DefaultWebSocketService::topicCount() {
    auto self = shared_from_this();
    co_await executor_->hop();
    co_return state_->topicListeners.size();
}

// Hands the error to the subscribers without finishing their streams, so they can go on receiving
// after a later start().
void DefaultWebSocketService::failEverySubscriber(const ErrorPtr& error) {
    routeEvent(EventResult::failure(error));
    // route() changes the listener lists but adds or removes no map entry, so the iteration stays
    // valid.
    for (const auto& [id, listeners] : state_->topicListeners) route(id, TopicResult::failure(error));
}

void DefaultWebSocketService::route(const std::string& topicId, const TopicResult& result) {
    const auto found = state_->topicListeners.find(topicId);
    if (found == state_->topicListeners.end()) return;
    auto& listeners = found->second;
    dropEnded(listeners);
    // The delivery happens inside the test, which runs once for each listener, so those that fell
    // behind are removed in the same pass.
    std::erase_if(listeners, [&](const auto& listener) {
        if (deliver(*listener, result)) return false;
        log_.warn("A subscriber of topic " + topicId + " fell behind; ending its stream");
        state_->resubscribeDue.insert(topicId);
        return true;
    });
}

void DefaultWebSocketService::routeEvent(const Result<WebSocketPayload>& result) {
    std::vector<std::shared_ptr<EventListener>> listeners;
    {
        std::lock_guard lock(state_->eventListenersMutex);
        dropEnded(state_->eventListeners);
        // The list is copied so that delivery runs without the lock, leaving events() free to
        // register meanwhile. A listener added after the copy gets the next event first.
        listeners = state_->eventListeners;
    }
    for (const auto& listener : listeners) {
        if (deliver(*listener, result)) continue;
        log_.warn("A subscriber of the web socket's events fell behind; ending its stream");
        std::lock_guard lock(state_->eventListenersMutex);
        // Removed by identity, because the list may have changed since it was copied.
        std::erase(state_->eventListeners, listener);
    }
}

void DefaultWebSocketService::logFailure(std::string text, const ErrorPtr& error) {
    // A lost network connection is an ordinary event for a long-lived socket and is logged at
    // debug level; other failures are logged as errors.
    log_.logLazily(isNetworkConnectionLost(error) ? Log::Level::debug : Log::Level::error, text, {.error = error});
}

}  // namespace nvk
