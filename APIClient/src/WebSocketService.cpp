#include "nvk/WebSocketService.h"

#include "nvk/APICoding.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/AsyncSubject.h"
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
#include "nvk/UUID.h"
#include "nvk/UserAgent.h"
#include "nvk/WebSocketRegisterAPI.h"
#include "nvk/WebSocketShadowPingService.h"

#include <limits>
#include <map>
#include <mutex>

namespace nvk {

namespace {

using Command = WebSocketTopic::Command;
using PresenceState = WebSocketTopic::Presence::State;
using EventSubject = AsyncSubject<Result<WebSocketPayload>>;
using TopicSubject = AsyncSubject<Result<WebSocketTopic::Event>>;

template <class Element>
AnyAsyncSequence<Element, Never> streamOver(AsyncSubject<Element> subject) {
    return AnyAsyncSequence<Element, Never>(std::move(subject));
}

std::optional<PresenceState> presenceFor(ApplicationState state) {
    switch (state.kind()) {
        case ApplicationState::Kind::active: return PresenceState::foreground;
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
    void keep(AnyCancellable made) {
        std::unique_lock lock(mutex);
        if (!cancelled) {
            token = std::move(made);
            return;
        }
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
    EventSubject eventSubject;
    MainActorPublished<WebSocketConnectionStatus> status{WebSocketConnectionStatus::disconnected(), true};
    // The running connection and its number: work of an older one that
    // is still winding down must not touch the newer one's state.
    std::optional<Task<void>> connection;
    std::uint64_t connectionGeneration = 0;
    // One subject per subscribed topic id, made by the first subscribe():
    // frames for any other id are dropped, so a peer naming ids nobody
    // asked for cannot grow this.
    std::map<std::string, TopicSubject> topicSubjects;
    std::function<Async<void>(std::vector<std::uint8_t>)> sendData;
    std::uint64_t transportGeneration = 0;
    std::int64_t nextCommandID = 1;
    bool hasSentConnectCommand = false;
    // By topic id: each subscribed topic at its latest offset.
    std::map<std::string, WebSocketTopic> activeSubscriptions;
    std::optional<PresenceState> presenceState;
    std::shared_ptr<PresenceObservation> presence;
    std::shared_ptr<ApplicationStateObserver> applicationStateObserver;

    TopicSubject& subject(const std::string& topicId) { return topicSubjects[topicId]; }
};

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
    if (!options_.makeWebSocket) {
        options_.makeWebSocket = [](const Log& log, const JSONDecoder& decoder, URLSessionConfiguration configuration) {
            DefaultWebSocket::Options socket;
            socket.configuration = std::move(configuration);
            socket.certificatePinning = CertificatePinning::shared();
            socket.pingInterval = Duration::seconds(20);
            socket.log = log;
            socket.decoder = &decoder;
            socket.maximumMessageSize = [] { return catchupPayloadLimitBytes(); };
            return std::shared_ptr<WebSocket>(DefaultWebSocket::make(std::move(socket)));
        };
    }
}

DefaultWebSocketService::~DefaultWebSocketService() {
    if (state_->presence) state_->presence->cancel();
}

AnyPublisher<WebSocketConnectionStatus, Never> DefaultWebSocketService::status() const {
    return state_->status.projectedValue();
}

WebSocketEventStream DefaultWebSocketService::events() { return streamOver(state_->eventSubject); }

Async<void> DefaultWebSocketService::start() {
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
    co_await start();
}

Async<void> DefaultWebSocketService::stop() {
    auto self = shared_from_this();
    co_await executor_->hop();
    if (state_->presence) {
        state_->presence->cancel();
        state_->presence.reset();
    }
    disconnect();
    clearConnection();
    writeStatus(WebSocketConnectionStatus::disconnected());
}

void DefaultWebSocketService::connect(std::int64_t attempt) {
    if (state_->connection) return;
    disconnect();
    const auto generation = ++state_->connectionGeneration;
    state_->connection = Task<void>(TaskOptions{.name = "webSocketConnection", .priority = TaskPriority::utility, .executor = executor_},
                                    [weak = weak_from_this(), generation] { return establishWebSocket(weak, generation); });
    writeStatus(WebSocketConnectionStatus::connecting(attempt + 1));
}

void DefaultWebSocketService::disconnect() {
    if (!state_->connection) return;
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

Async<void> DefaultWebSocketService::establishWebSocket(std::weak_ptr<DefaultWebSocketService> weak, std::uint64_t generation) {
    std::shared_ptr<SerialExecutor> executor;
    BackoffOptions backoff{.maxRetries = 4,
                           .factor = 2.0,
                           .initialDelay = Duration::seconds(1),
                           .maxDelay = Duration::seconds(64),
                           .canRetry = [](const Error& error) { return shouldRetryRequest(error); }};
    {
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
    if (!failure || isCancellation(failure)) co_return;
    auto self = weak.lock();
    if (!self || self->state_->connectionGeneration != generation) co_return;
    self->logFailure("Unrecoverable failure, clearing configuration to force reconnect with next URL", failure);
    self->clearConnection();
    self->writeStatus(WebSocketConnectionStatus::disconnected());
    self->failEverySubscriber(failure);
}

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
            self->writeStatus(WebSocketConnectionStatus::connected());
            co_await self->didConnect(socket);
        }
        for (;;) {
            auto received = co_await stream.next();
            throwIfCancelled();
            if (!received) break;
            auto self = weak.lock();
            if (!self) co_return;
            if (self->state_->connectionGeneration != generation) co_return;
            self->handleIncoming(received->first, std::move(received->second));
        }
        auto self = weak.lock();
        if (!self || self->state_->connectionGeneration != generation) co_return;
        self->clearConnection();
        self->writeStatus(WebSocketConnectionStatus::disconnected());
        co_return;
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (isCancellation(failure)) co_return;
    if (auto self = weak.lock()) self->logFailure("Failed to connect (retry " + std::to_string(number) + ")", failure);
    failure->raise();
}

Async<void> DefaultWebSocketService::didConnect(std::shared_ptr<WebSocket> socket) {
    state_->sendData = [socket](std::vector<std::uint8_t> bytes) { return socket->send(std::move(bytes)); };
    state_->nextCommandID = 1;
    state_->hasSentConnectCommand = false;
    ++state_->transportGeneration;
    std::vector<WebSocketTopic> topics;
    for (const auto& [id, topic] : state_->activeSubscriptions) topics.push_back(topic);
    co_await sendSubscribeCommands(std::move(topics));
}

void DefaultWebSocketService::handleIncoming(const WebSocketElement& element, std::vector<std::uint8_t> rawData) {
    if (const auto* frames = element.rightValue()) {
        // Frames of topics nobody subscribed to are dropped before they
        // become events: a subject made for them would deliver nothing (a
        // later subscriber gets only later events).
        const auto subscribed = [this](const WebSocketTopic::ID& id) {
            return state_->activeSubscriptions.contains(id.rawValue());
        };
        for (auto& event : makeEvents(*frames, APICoding::encoder(), subscribed)) {
            const std::string& topicId = event.topicId().rawValue();
            const auto found = state_->activeSubscriptions.find(topicId);
            if (found == state_->activeSubscriptions.end()) continue;
            found->second.offset = resumeOffset(event, found->second.offset);
            state_->subject(topicId).send(Result<WebSocketTopic::Event>::success(std::move(event)));
        }
        return;
    }
    WebSocketPayload payload{element.leftValue()->type, std::move(rawData)};
    state_->eventSubject.send(Result<WebSocketPayload>::success(payload));
    if (shadowPing_) {
        Task<void>(TaskOptions{.executor = MainExecutor::shared()},
                   [weak = std::weak_ptr<WebSocketShadowPingService>(shadowPing_), payload]() -> Async<void> {
                       if (auto shadow = weak.lock()) shadow->handle(payload);
                       co_return;
                   });
    }
}

Async<WebSocketTopicEventStream> DefaultWebSocketService::subscribe(WebSocketTopic topic) {
    auto self = shared_from_this();
    co_await executor_->hop();
    const std::string id = topic.topicId.rawValue();
    auto subject = state_->subject(id);
    if (!state_->activeSubscriptions.contains(id)) {
        state_->activeSubscriptions.insert_or_assign(id, topic);
        std::vector<WebSocketTopic> topics{std::move(topic)};
        co_await sendSubscribeCommands(std::move(topics));
    }
    co_return streamOver(subject);
}

Async<void> DefaultWebSocketService::sendSubscribeCommands(std::vector<WebSocketTopic> topics) {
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

Async<bool> DefaultWebSocketService::send(std::vector<Command> commands) {
    if (!state_->sendData || commands.empty()) co_return false;
    std::vector<WebSocketTopic::CommandEnvelope> envelopes;
    envelopes.reserve(commands.size());
    for (const auto& command : commands) envelopes.push_back({state_->nextCommandID++, command});
    auto sendData = state_->sendData;
    ErrorPtr failure;
    try {
        const std::string text = encodeCommands(envelopes, APICoding::encoder());
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        co_await sendData(std::move(bytes));
    } catch (const Error& error) {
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
                   self.reset();
                   presence->keep(sink(removeDuplicates(observer->statePublisher()), [weak, executor](const ApplicationState& state) {
                       const auto mapped = presenceFor(state);
                       if (!mapped || weak.expired()) return;
                       Task<void>(TaskOptions{.executor = executor}, [weak, value = *mapped] { return applyPresence(weak, value); });
                   }));
               });
}

Async<void> DefaultWebSocketService::applyPresence(std::weak_ptr<DefaultWebSocketService> weak, PresenceState state) {
    auto self = weak.lock();
    if (!self || self->state_->presenceState == state) co_return;
    self->state_->presenceState = state;
    if (!self->state_->hasSentConnectCommand) co_return;
    std::vector<Command> commands{Command::presence({state})};
    (void)co_await self->send(std::move(commands));
}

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

Async<std::size_t> DefaultWebSocketService::topicCount() {
    auto self = shared_from_this();
    co_await executor_->hop();
    co_return state_->topicSubjects.size();
}

void DefaultWebSocketService::failEverySubscriber(const ErrorPtr& error) {
    state_->eventSubject.send(Result<WebSocketPayload>::failure(error));
    for (auto& [id, subject] : state_->topicSubjects) subject.send(Result<WebSocketTopic::Event>::failure(error));
}

void DefaultWebSocketService::logFailure(std::string text, const ErrorPtr& error) {
    log_.logLazily(isNetworkConnectionLost(error) ? Log::Level::debug : Log::Level::error, text, {.error = error});
}

}  // namespace nvk
