/*
 * Drives the web socket service through connecting, routing, reconnecting, giving up and stopping,
 * and the shadow ping service through its stages and its queue. A typical test scripts the
 * registration answers, makes the service, subscribes, starts it, drives until a condition holds
 * and compares what arrived as text. The socket side is either a fake server with a script per
 * connection or a ScriptedSocket fed by hand. Statuses and collected items are touched on the main
 * executor, while the hand-driven helpers guard their state with a mutex because the service may
 * call them from elsewhere.
 */
#include "BaseAPITestSupport.h"
#include "FakeAPIServer.h"
#include "FakePubSubServer.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/MainExecutor.h"
#include "nvk/PubSubRemoteConfig.h"
#include "nvk/Sink.h"
#include "nvk/WebSocketService.h"
#include "nvk/WebSocketShadowPingService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace nvk;

namespace web_socket_service_tests {

using base_api_test_support::describe;
using base_api_test_support::drive;
using base_api_test_support::run;
using base_api_test_support::takeEvents;
using Strings = std::vector<std::string>;

const std::string kRegistration = "/backend-api/hurlow/ws/user";

// Takes the place of one keep-alive sleep and suspends until the test yields a tick. If the stream
// has ended it throws, since a normal return would look like an interval that has passed.
Async<void> waitForTick(AsyncStream<int> ticks) {
    const auto tick = co_await ticks.next();
    if (!tick) throw CancellationError();
}

// The keep-alive intervals of every transport the service made, each
// released by the test.
class Transports {
public:
    // The returned function holds this, so the Transports object must outlive the service that
    // calls it. Continuations are appended in the order the transports are made, so the first one
    // made is transport 0.
    DefaultWebSocketService::MakeWebSocket factory() {
        return [this](const Log& log, const JSONDecoder& decoder, URLSessionConfiguration configuration) {
            auto made = AsyncStream<int>::makeStream();
            {
                std::lock_guard lock(mutex_);
                ticks_.push_back(made.continuation);
            }
            DefaultWebSocket::Options options;
            configuration.extraCertificateAuthorityFile = test::FakeAPIServer::authorityFile();
            options.configuration = std::move(configuration);
            options.log = log;
            // The options carry a pointer and not a copy, so the decoder passed in must live as
            // long as the transport uses it.
            options.decoder = &decoder;
            // The requested duration is ignored: an interval lasts until tick() is called for this
            // transport. All sleeps of one transport read the same stream.
            options.sleep = [ticks = made.stream](Duration) { return waitForTick(ticks); };
            return std::shared_ptr<WebSocket>(DefaultWebSocket::make(std::move(options)));
        };
    }
    // Ends one keep-alive interval of transport i.
    void tick(std::size_t i) {
        // at() throws std::out_of_range when transport i has not been made, so a test waits for
        // the connection before it ticks.
        std::lock_guard lock(mutex_);
        ticks_.at(i).yield(0);
    }

private:
    std::mutex mutex_;
    std::vector<AsyncStream<int>::Continuation> ticks_;
};

// What a stream delivered, as text, collected on the main executor.
class Collected {
public:
    template <class Element>
    explicit Collected(AnyAsyncSequence<Result<Element>, Never> sequence) {
        // Made here, so the stream has joined before the test goes on.
        auto iterator = sequence.makeAsyncIterator();
        // The task holds the shared list and not this, so a Collected can be moved, for instance
        // when a vector grows, or destroyed while the task still appends. Running on the main
        // executor puts the writes where the tests' reads happen.
        Task<void>(TaskOptions{.executor = MainExecutor::shared()},
                   [iterator, items = items_]() mutable { return collect<Element>(iterator, items); });
    }
    Strings items() const { return *items_; }
    std::size_t size() const { return items_->size(); }

private:
    // Iterator and list are taken by value, so they live in the coroutine for as long as it is
    // suspended. A failure arrives as an ordinary element, because the sequence itself cannot
    // throw, and becomes one more line of text.
    template <class Element>
    static Async<void> collect(typename AnyAsyncSequence<Result<Element>, Never>::AnyAsyncIterator iterator,
                               std::shared_ptr<Strings> items) {
        while (auto next = co_await iterator.next()) items->push_back(text(*next));
    }
    static std::string text(const Result<WebSocketPayload>& result) {
        if (!result.isSuccess()) return "failure " + describe(result.error());
        return std::string(result.value()->payload.begin(), result.value()->payload.end());
    }
    static std::string text(const Result<WebSocketTopic::Event>& result) {
        if (!result.isSuccess()) return "failure " + describe(result.error());
        const auto& event = result.value()->value;
        // A missing offset is printed as "-", which keeps it apart from an offset with empty text.
        if (const auto* live = std::get_if<WebSocketTopic::Event::Live>(&event)) {
            return "live " + (live->message.offset ? live->message.offset->rawValue() : "-");
        }
        // std::get throws if the event is neither live nor catch-up, so another kind of event
        // needs its own branch before this line. Only the number of messages is printed, not their
        // content.
        const auto& catchup = std::get<WebSocketTopic::Event::Catchup>(event);
        return "catchup " + std::to_string(catchup.messages.size());
    }

    // Touched on the main executor only.
    std::shared_ptr<Strings> items_ = std::make_shared<Strings>();
};

// Lets a test publish application states by hand. The subject keeps the latest value, so state()
// and the publisher agree; the previous state and the time of the last change are constants and do
// not follow set().
class ControlledApplicationState final : public ApplicationStateObserver {
public:
    ApplicationState state() const override { return subject_.value(); }
    ApplicationState previousState() const override { return ApplicationState::unknown(); }
    std::optional<Date> lastStateChange() const override { return std::nullopt; }
    AnyPublisher<ApplicationState, Never> statePublisher() const override { return eraseToAnyPublisher(subject_); }
    // Main thread.
    void set(ApplicationState state) { subject_.send(state); }

private:
    CurrentValueSubject<ApplicationState, Never> subject_{ApplicationState::unknown()};
};

// A transport the test drives by hand: the stream is fed through
// `incoming`, and the first `failingSends` sends fail.
class ScriptedSocket final : public WebSocket {
public:
    // The request is ignored, so any address connects. Each call replaces incoming_, and from then
    // on deliver() and finish() act on the stream of the latest connection.
    Async<WebSocketStream> stream(URLRequest) override {
        auto made = AsyncThrowingStream<WebSocketReceived>::makeStream();
        {
            std::lock_guard lock(mutex_);
            incoming_ = made.continuation;
        }
        co_return WebSocketStream{std::move(made.stream), nullptr};
    }
    Async<void> send(std::vector<std::uint8_t> bytes) override {
        bool fails = false;
        {
            std::lock_guard lock(mutex_);
            // A batch is recorded before its fate is decided, so sent() lists failed attempts as
            // well as successful ones.
            sent_.push_back(test::describeBatch(std::string(bytes.begin(), bytes.end())));
            fails = failingSends_ > 0;
            if (fails) --failingSends_;
        }
        // A change to sent_ is no work of the main executor's, so the executor is woken for a test
        // whose condition reads sent(). The lock is released by now, so that test can take it.
        MainExecutor::shared().wakeUp();
        if (fails) throw TypedError<WebSocketError>(WebSocketError{WebSocketError::Case::notStreaming});
        co_return;
    }
    void failSends(int count) {
        std::lock_guard lock(mutex_);
        failingSends_ = count;
    }
    // Returns a copy made under the lock, so a test can compare it while further sends go on.
    std::vector<test::PubSubBatch> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        incoming_->finish();
    }
    // One received message holding these frames.
    void deliver(std::vector<WebSocketTopic::Frame> frames) {
        std::lock_guard lock(mutex_);
        (void)incoming_->yield({WebSocketElement::right(std::move(frames)), {}});
    }

private:
    mutable std::mutex mutex_;
    // Empty until stream() has run. deliver() and finish() use it without a check, so tests wait
    // for the connection before calling them.
    std::optional<AsyncThrowingStream<WebSocketReceived>::Continuation> incoming_;
    std::vector<test::PubSubBatch> sent_;
    int failingSends_ = 0;
};

WebSocketTopic topic(const std::string& id, std::optional<std::string> offset = std::nullopt) {
    WebSocketTopic made{WebSocketTopic::ID(id)};
    // This asks whether an offset was given, not whether it has text: topic("c", "") carries an
    // empty offset.
    if (offset) made.offset = WebSocketTopic::ID(*offset);
    return made;
}

// The content is the same for every message; tests tell them apart by the offset, which is what
// Collected prints.
WebSocketTopic::Frame messageFrame(const std::string& id, const std::string& offset) {
    return {WebSocketTopic::Frame::MessageEnvelope{WebSocketTopic::ID(id), JSONValue::object({{"type", "t"}}),
                                                   WebSocketTopic::ID(offset)}};
}

// A subscribe reply, recovered, with one catch-up message.
WebSocketTopic::Frame replyFrame(const std::string& id) {
    // For the id "x" the reply itself names "lx" and its catch-up message "cx", so the two offsets
    // can be told apart.
    WebSocketTopic::Frame::SubscribePayload subscribe{WebSocketTopic::ID(id), WebSocketTopic::ID("l" + id), true};
    subscribe.catchups.push_back({WebSocketTopic::ID(id), JSONValue::object({{"type", "c"}}), WebSocketTopic::ID("c" + id)});
    return {WebSocketTopic::Frame::Reply{{std::move(subscribe)}}};
}

Strings messages(const std::vector<test_support::JournalEvent>& events) {
    Strings texts;
    for (const auto& event : events) {
        // Removes a leading "[...] " from a message: in "[ab] Failed" the bracket closes at 3, and
        // the text from 5 on is "Failed". A message that does not begin with a bracket is kept
        // whole even if "] " occurs later in it.
        const auto closing = event.message.find("] ");
        texts.push_back(event.message.starts_with("[") && closing != std::string::npos ? event.message.substr(closing + 2)
                                                                                        : event.message);
    }
    return texts;
}

class WebSocketServiceTests : public ::testing::Test {
protected:
    void SetUp() override {
        base_api_test_support::setUpProcess();
        (void)takeEvents("web_socket");
    }
    void TearDown() override {
        // Nothing of this test may still run when the next one starts.
        if (service) blockingWait(service->stop());
        // The sink writes to statuses through this, so the subscription must end before the
        // fixture does.
        statusToken.cancel();
        MainExecutor::shared().runUntilIdle();
    }

    // Addresses and sleeps in the options are overwritten, while a transport factory set by the
    // test is kept. The earlier service is replaced without being stopped, so a test that makes
    // several has to stop each one itself; TearDown sees only the last.
    std::shared_ptr<DefaultWebSocketService> make(DefaultWebSocketService::Options options = {}) {
        options.backendRoot = *URL::parse(api.url("/backend-api"));
        options.requestOptions.sleep = requestSleep.function();
        options.sleep = backoff.function();
        if (!options.makeWebSocket) options.makeWebSocket = transports.factory();
        service = DefaultWebSocketService::make(client, std::move(options));
        statusToken = sink(service->status(), [this](const WebSocketConnectionStatus& status) {
            statuses.push_back(status.description());
        });
        return service;
    }
    DefaultWebSocketService::Options presenceDisabled() { return {.webSocketPresenceEnabled = false}; }

    void start() { ASSERT_TRUE(run<void>([this] { return service->start(); }).isSuccess()); }
    // run() ends only when subscribe() has returned, so the service knows the topic by the time a
    // following start() runs. Collecting begins at once.
    Collected subscribe(WebSocketTopic to) {
        auto stream = run<WebSocketTopicEventStream>([this, to] { return service->subscribe(to); });
        return Collected(*stream.value());
    }
    // Looks at the last status alone, so it turns false again as soon as the connection is lost.
    bool connected() const { return !statuses.empty() && statuses.back() == "connected"; }
    // A failed assertion returns from this helper and not from the test, which goes on with its
    // next line; the dump shows how far the connection got.
    void driveUntil(const std::function<bool()>& done) {
        drive(done);
        ASSERT_TRUE(done()) << dump();
    }
    std::string dump() const {
        std::string text = "statuses:";
        for (const auto& status : statuses) text += " " + status;
        return text;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the service before the
    // transports, sleeps and server that it was given.
    test::FakeAPIServer api;
    base_api_test_support::VirtualSleep requestSleep;
    base_api_test_support::VirtualSleep backoff;
    Transports transports;
    std::shared_ptr<base_api_test_support::TestClient> client = base_api_test_support::TestClient::make();
    std::shared_ptr<DefaultWebSocketService> service;
    AnyCancellable statusToken;
    Strings statuses;  // main executor
};

TEST_F(WebSocketServiceTests, commandIdsCountPerTransportAndReconnectionsResumeFromTheStoredOffsets) {
    // The first connection sends events that move a's offset and clear
    // b's, then cuts the connection when the next batch arrives.
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.dropOnBatch = 2,
                                    .after = [](int batch, const test::PubSubBatch&) -> Strings {
                                        if (batch != 1) return {};
                                        // The three frames travel in one message. The event
                                        // without an offset leaves a's o5 in place, while b's
                                        // reply without one removes o2; that is why the second
                                        // connection asks for "a @o5" and plain "b".
                                        return {test::frameArray({test::topicMessageFrame("a", "t", "o5"),
                                                                  test::topicMessageFrame("a", "t", std::nullopt),
                                                                  test::subscribeReplyFrame("b", std::nullopt, false)})};
                                    }},
                                   {}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    auto a = subscribe(topic("a", "o1"));
    auto b = subscribe(topic("b", "o2"));
    // The topic is already known, so this adds a listener but no command, and the offset "other"
    // goes unused: the batch asks for a once, from o1.
    auto again = subscribe(topic("a", "other"));
    EXPECT_TRUE(socket.connections().empty()) << "nothing goes out before a connection";
    start();
    // Both of b's items come from the first connection: the answer to its subscribe command and
    // then the scripted reply.
    driveUntil([&] { return b.size() == 2; });
    EXPECT_EQ(a.items(), (Strings{"catchup 0", "live o5", "live -"}));
    EXPECT_EQ(again.items(), a.items());
    EXPECT_EQ(b.items(), (Strings{"catchup 0", "catchup 0"}));

    (void)takeEvents("web_socket");
    // This command is the second batch, on which the server cuts the connection. It is lost there,
    // so c's single item can come only from the second connection, where c is asked for again.
    auto c = subscribe(topic("c"));
    driveUntil([&] { return c.size() == 1; });
    // On the first connection c gets number 4 because three commands went before it. On the second
    // the count starts again at 1, and c is 4 as the last of four commands in one batch.
    EXPECT_EQ(socket.batches()[0], (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a @o1", "3 subscribe b @o2"},
                                                                   {"4 subscribe c"}}));
    EXPECT_EQ(socket.batches()[1], (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a @o5", "3 subscribe b",
                                                                    "4 subscribe c"}}));
    EXPECT_EQ(backoff.seconds(), (std::vector<double>{1}));
    const std::string address = "receivedURL(" + socket.url() + ")";
    EXPECT_EQ(statuses, (Strings{"disconnected", "connecting(1)", address, "connected", "connecting(2)", address, "connected"}));
    // The cut connection: one failed receive on the transport's log, and
    // the lost connection is not the service's to report.
    EXPECT_EQ(messages(takeEvents("web_socket")),
              (Strings{"Encountered error when trying to decode Either<WebSocketNonTopicPayload, Array<Frame>>, continuing"}));
    EXPECT_EQ(c.items(), (Strings{"catchup 0"}));
}

TEST_F(WebSocketServiceTests, giveUpReachesEventsAndEveryTopic) {
    struct Case {
        const char* name;
        std::vector<test::ScriptedResponse> registrations;
        std::vector<double> waits;
        std::size_t connections;
        std::string failure;
    };
    // One script serves all five refused connections of the second row; the first row fails at
    // registration and never gets this far.
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.upgradeStatus = 403}});
    // A 404 at registration ends the attempts at once, without a wait. A refused upgrade is tried
    // five times with waits of 1, 2, 4 and 8 seconds in between; no wait follows the fifth
    // failure, so five connections go with four waits.
    const std::vector<Case> cases{
        {"registration not found", {{.status = 404}}, {}, 0, "APIError code 404"},
        {"upgrade refused five times", {test::registrationAnswer(socket.url())}, {1, 2, 4, 8}, 5, "NSURLErrorDomain -1011"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.script(kRegistration, c.registrations);
        const auto connectionsBefore = socket.connections().size();
        // The rows share the fixture, so the recorded waits and statuses are emptied before the
        // next service is made. The previous row stopped its service at its end, so that one no
        // longer adds to them.
        backoff = {};
        statuses.clear();
        make(presenceDisabled());
        Collected events(service->events());
        auto a = subscribe(topic("a"));
        auto b = subscribe(topic("b"));
        (void)takeEvents("web_socket");
        start();
        driveUntil([&] { return events.size() == 1 && a.size() == 1 && b.size() == 1; });
        EXPECT_EQ(events.items(), (Strings{"failure " + c.failure}));
        EXPECT_EQ(a.items(), events.items());
        EXPECT_EQ(b.items(), events.items());
        EXPECT_EQ(backoff.seconds(), c.waits);
        EXPECT_EQ(socket.connections().size() - connectionsBefore, c.connections);
        EXPECT_EQ(statuses.back(), "disconnected");
        Strings logged;
        // The first attempt is retry 0 and each wait leads to one more. Four waits give the
        // records 0 to 4, and no wait gives the single record for retry 0.
        for (std::size_t retry = 0; retry <= c.waits.size(); ++retry) logged.push_back("Failed to connect (retry " + std::to_string(retry) + ")");
        logged.push_back("Unrecoverable failure, clearing configuration to force reconnect with next URL");
        const auto events_ = takeEvents("web_socket");
        EXPECT_EQ(messages(events_), logged);
        // Every record, the closing one included, carries the same error that the streams
        // delivered.
        for (const auto& event : events_) EXPECT_EQ(describe(event.error), c.failure);
        blockingWait(service->stop());
        MainExecutor::shared().runUntilIdle();
    }
}

TEST_F(WebSocketServiceTests, aPlainWsRegistrationIsRefusedAndTheNextAttemptConnects) {
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{}});
    // The plain address is answered first and the TLS one second, so the topic can be served only
    // if the service registers again after the refusal.
    api.script(kRegistration, {test::registrationAnswer(socket.plainURL()), test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    auto a = subscribe(topic("a"));
    start();
    driveUntil([&] { return a.size() == 1; });
    // One socket only: the "ws" address was never opened.
    ASSERT_EQ(socket.connections().size(), 1u);
    EXPECT_EQ(socket.batches()[0], (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a"}}));
    const auto events = takeEvents("web_socket");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(messages(events)[0], "Failed to connect (retry 0)");
    // -1002 is NSURLErrorUnsupportedURL, the code for an address whose scheme may not be opened.
    EXPECT_EQ(describe(events[0].error), "NSURLErrorDomain -1002");
    // A refused address costs the same first wait of one second as a lost connection does.
    EXPECT_EQ(backoff.seconds(), (std::vector<double>{1}));
    for (const auto& status : statuses) EXPECT_FALSE(status.starts_with("receivedURL(ws:")) << status;
}

TEST_F(WebSocketServiceTests, aHalfOpenConnectionIsDetectedAndReplaced) {
    // The first connection is accepted but its peer reads nothing, so neither the commands nor a
    // ping will be answered; the second behaves normally.
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.reads = false}, {}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    auto a = subscribe(topic("a"));
    start();
    driveUntil([&] { return connected(); });
    // One ping, and a whole interval without its pong.
    transports.tick(0);
    // Both ticks go to transport 0, the one behind the first connection, so no interval of a later
    // transport is ended.
    transports.tick(0);
    // The first connection cannot answer the subscribe command, so a's item has to come from its
    // replacement.
    driveUntil([&] { return a.size() == 1; });
    EXPECT_EQ(socket.batches()[1], (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a"}}));
    Strings failures;
    for (const auto& event : takeEvents("web_socket")) {
        // Other records may stand among these, and a message may begin with a bracketed prefix, so
        // the failure is picked out by its ending. The expected -1001 is NSURLErrorTimedOut.
        if (event.message.ends_with("Failed to connect (retry 0)")) failures.push_back(describe(event.error));
    }
    EXPECT_EQ(failures, (Strings{"NSURLErrorDomain -1001"}));
}

TEST_F(WebSocketServiceTests, presenceFollowsTheApplicationStateOnceConnectHasGoneOut) {
    // A non-topic hello after the connect: reading begins only once the
    // connect batch has been sent, so its arrival means connect went out.
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.after = [](int batch, const test::PubSubBatch&) -> Strings {
        return batch == 1 ? Strings{R"({"type":"hello"})"} : Strings{};
    }}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    auto application = std::make_shared<ControlledApplicationState>();
    make({.webSocketPresenceEnabled = true, .applicationStateObserver = application});
    Collected events(service->events());
    start();
    driveUntil([&] { return events.size() == 1; });
    // A null command marks a change that must send nothing: unknown is passed over, and a second
    // inactive state or the background repeats what was last reported. The numbers go on from
    // connect's 1, so a stray command would shift the later ones and the last would no longer be
    // 4.
    const std::vector<std::pair<ApplicationState, const char*>> changes{
        {ApplicationState::active(), "2 presence foreground"},
        {ApplicationState::unknown(), nullptr},
        {ApplicationState::inactive(), "3 presence background"},
        {ApplicationState::inactive(true), nullptr},
        {ApplicationState::background(), nullptr},
        {ApplicationState::active(), "4 presence foreground"},
    };
    std::vector<test::PubSubBatch> expected{{"1 connect"}};
    for (const auto& [state, command] : changes) {
        application->set(state);
        if (!command) continue;
        expected.push_back({command});
        // Each command is a batch of its own, and expected counts the connect batch too. Waiting
        // here lets one change reach the server before the next is published.
        driveUntil([&] { return socket.batches()[0].size() == expected.size(); });
    }
    // The last change is on the wire only after those that sent nothing.
    EXPECT_EQ(socket.batches()[0], expected);
    EXPECT_EQ(events.items(), (Strings{R"({"type":"hello"})"}));
}

TEST_F(WebSocketServiceTests, startOnALiveConnectionChangesNothingAndStopThenStartResubscribes) {
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.after = [](int batch, const test::PubSubBatch&) -> Strings {
        return batch == 1 ? Strings{test::frameArray({test::topicMessageFrame("a", "t", "o9")})} : Strings{};
    }}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    auto a = subscribe(topic("a"));
    start();
    // The two items are the answer to the subscribe command and the scripted message that moves
    // the offset to o9.
    driveUntil([&] { return a.size() == 2; });
    const auto before = statuses;
    start();
    ASSERT_TRUE(run<void>([this] { return service->startIfNeeded(); }).isSuccess());
    // Runs whatever the extra starts may have queued, so that a status they caused would show in
    // the comparison.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(statuses, before);
    EXPECT_EQ(socket.connections().size(), 1u);

    blockingWait(service->stop());
    // Statuses arrive through the main executor, so "disconnected" may not be in the list yet when
    // stop() has returned.
    driveUntil([&] { return statuses.back() == "disconnected"; });
    ASSERT_TRUE(run<void>([this] { return service->startIfNeeded(); }).isSuccess());
    // The second connection can be listed before its first batch has arrived, hence the check that
    // it is not empty.
    driveUntil([&] { return socket.batches().size() == 2 && !socket.batches()[1].empty(); });
    // The topic and its offset outlive stop(): the new connection resumes at o9, although the
    // subscriber did nothing.
    EXPECT_EQ(socket.batches()[1], (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a @o9"}}));
    // Stopping is no failure of the service's (the transport may note the
    // receive that the close ended).
    for (const auto& text : messages(takeEvents("web_socket"))) EXPECT_TRUE(text.starts_with("Encountered")) << text;
}

TEST_F(WebSocketServiceTests, aFailedBatchLogsEachCommandAndConnectGoesOutAgainWhileACleanEndRetriesNothing) {
    api.script(kRegistration, {test::registrationAnswer("wss://socket.example/pubsub")});
    auto socket = std::make_shared<ScriptedSocket>();
    socket->failSends(1);
    auto options = presenceDisabled();
    options.makeWebSocket = [socket](const Log&, const JSONDecoder&, URLSessionConfiguration) { return socket; };
    make(options);
    auto a = subscribe(topic("a"));
    auto b = subscribe(topic("b", "o1"));
    start();
    // The status follows the socket and not the fate of the batch, so the service is connected
    // although its first send failed. Both conditions are awaited, since either may come first.
    driveUntil([&] { return socket->sent().size() == 1 && connected(); });
    auto c = subscribe(topic("c"));
    auto d = subscribe(topic("d"));
    // The numbers of a failed batch are not used again: after 1 to 3 the next batch starts at 4.
    // It repeats connect, because none has gone out yet, but not the subscribes of a and b. Once
    // connect has been sent, d's batch holds its subscribe alone.
    EXPECT_EQ(socket->sent(), (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a", "3 subscribe b @o1"},
                                                              {"4 connect", "5 subscribe c"},
                                                              {"6 subscribe d"}}));
    EXPECT_EQ(messages(takeEvents("web_socket")),
              (Strings{"Failed to send web socket connect command", "Failed to send web socket subscribe command for topic: a",
                       "Failed to send web socket subscribe command for topic: b"}));
    Collected events(service->events());
    // Ends the stream without an error. This must lead to a plain "disconnected": no wait, no
    // failure for events or topics, no record and no second registration.
    socket->finish();
    driveUntil([&] { return statuses.back() == "disconnected"; });
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(backoff.seconds().empty());
    EXPECT_EQ(events.size(), 0u);
    EXPECT_EQ(a.items(), Strings{});
    EXPECT_TRUE(takeEvents("web_socket").empty());
    EXPECT_EQ(api.requests(kRegistration).size(), 1u);
}

// A peer naming 100,000 topic ids nobody subscribed to: their frames are
// dropped without a trace, while the subscribed topic keeps receiving its
// events and moving its offset. An id subscribed afterwards gets only what
// comes after its subscription.
TEST_F(WebSocketServiceTests, framesForTopicsNobodySubscribedToLeaveNothingBehind) {
    constexpr int kMessages = 10;
    constexpr int kInventedPerMessage = 10'000;
    api.script(kRegistration, {test::registrationAnswer("wss://socket.example/pubsub")});
    auto socket = std::make_shared<ScriptedSocket>();
    auto options = presenceDisabled();
    options.makeWebSocket = [socket](const Log&, const JSONDecoder&, URLSessionConfiguration) { return socket; };
    make(options);
    // The count is read through run() like the other asynchronous calls, so it is final when the
    // lambda returns.
    const auto topicCount = [this] { return *run<std::size_t>([this] { return service->topicCount(); }).value(); };
    auto a = subscribe(topic("a", "o1"));
    start();
    driveUntil([&] { return socket->sent().size() == 1 && connected(); });
    for (int m = 0; m < kMessages; ++m) {
        std::vector<WebSocketTopic::Frame> frames;
        frames.reserve(kInventedPerMessage + 1);
        for (int i = 0; i < kInventedPerMessage; ++i) {
            // The message number goes into the id, so none repeats: the ids run from invented-0 to
            // invented-99999.
            const std::string id = "invented-" + std::to_string(m * kInventedPerMessage + i);
            // Even numbers become subscribe replies and odd ones messages, so both kinds of frame
            // that carry offsets are tried.
            frames.push_back(i % 2 ? messageFrame(id, "o" + id) : replyFrame(id));
        }
        frames.push_back(messageFrame("a", "a" + std::to_string(m)));
        socket->deliver(std::move(frames));
    }
    // a's last event comes after every invented frame.
    driveUntil([&] { return a.size() == kMessages; });
    EXPECT_EQ(a.items().front(), "live a0");
    EXPECT_EQ(a.items().back(), "live a9");
    EXPECT_EQ(topicCount(), 1U);

    // The flood held a message for this very id, with the offset "oinvented-5". The command sent
    // now must carry no offset, which shows that nothing was kept from that message.
    auto late = subscribe(topic("invented-5"));
    EXPECT_EQ(topicCount(), 2U);
    // The neighbouring id still has no subscriber; its frame must neither reach the late stream
    // nor raise the count.
    socket->deliver({messageFrame("invented-5", "late"), messageFrame("invented-6", "x")});
    driveUntil([&] { return late.size() == 1; });
    EXPECT_EQ(late.items(), (Strings{"live late"}));
    EXPECT_EQ(topicCount(), 2U);

    // The offsets stored: a's from the flood, the late one's from its own.
    blockingWait(service->stop());
    ASSERT_TRUE(run<void>([this] { return service->startIfNeeded(); }).isSuccess());
    // The same socket object serves both connections, so its list runs on: two batches before the
    // stop and one after the restart.
    driveUntil([&] { return socket->sent().size() == 3; });
    // The third batch counts from 1 again although the socket object is the same, so numbering
    // belongs to the connection. It names both topics with the last offset each received.
    EXPECT_EQ(socket->sent(), (std::vector<test::PubSubBatch>{{"1 connect", "2 subscribe a @o1"},
                                                              {"3 subscribe invented-5"},
                                                              {"1 connect", "2 subscribe a @a9",
                                                               "3 subscribe invented-5 @late"}}));
    EXPECT_EQ(topicCount(), 2U);
}

// Subscribers subscribing on a live connection whose server answers each
// subscribe at once: every returned stream already listens when its
// command goes out, so each gets its catch-up reply however late it is
// first iterated (here: only after every reply has been routed).
TEST_F(WebSocketServiceTests, aSubscribeOnALiveConnectionNeverMissesItsReply) {
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    auto first = subscribe(topic("first"));
    start();
    // The answer to this topic shows that connect has gone out, so each later subscribe is sent by
    // itself.
    driveUntil([&] { return first.size() == 1; });
    // The table mixes topics without an offset, with an empty one and with a set one, as the reply
    // must reach the stream in each case.
    const std::vector<WebSocketTopic> table{topic("a"),       topic("b", "o1"), topic("c", ""), topic("d", "o9"),
                                            topic("e"),       topic("f", "o2"), topic("g"),     topic("h", "o3"),
                                            topic("i"),       topic("j", "o4"), topic("k"),     topic("l", "o5"),
                                            topic("m", "o6"), topic("n"),       topic("o"),     topic("p", "o7")};
    // The bare streams are kept here unread; reading starts only when they are wrapped further
    // down.
    std::vector<WebSocketTopicEventStream> streams;
    for (const auto& to : table) {
        streams.push_back(*run<WebSocketTopicEventStream>([this, to] { return service->subscribe(to); }).value());
    }
    // The replies come in command order: the last one's arrival means
    // every earlier one has been routed.
    auto last = subscribe(topic("last"));
    driveUntil([&] { return last.size() == 1; });
    std::vector<Collected> collected;
    for (auto& stream : streams) collected.emplace_back(stream);
    // Every stream has to hold exactly one item. A missed reply would leave one at zero and the
    // drive would end in a failure.
    driveUntil([&] {
        return std::all_of(collected.begin(), collected.end(), [](const Collected& c) { return c.size() == 1; });
    });
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].topicId.rawValue());
        EXPECT_EQ(collected[i].items(), (Strings{"catchup 0"}));
    }
    // One batch for connect and the first topic, sixteen for the table and one for the last topic
    // make 18, so the commands were not gathered into shared batches.
    EXPECT_EQ(socket.batches()[0].size(), table.size() + 2);
}

// Two subscribers of one topic: one reads along, the other reads nothing.
// Past its bound the slow one's stream ends with a clear error after what
// it holds; the other receives on, and subscribing again resumes the topic
// from its offset.
TEST_F(WebSocketServiceTests, aSubscriberThatFallsBehindLosesItsStreamAndTheOthersGoOn) {
    // Eleven rounds of 100 make 1100 events, which is 76 more than the 1024 that an unread stream
    // holds.
    constexpr int kRounds = 11;
    constexpr int kPerRound = 100;
    api.script(kRegistration, {test::registrationAnswer("wss://socket.example/pubsub")});
    auto socket = std::make_shared<ScriptedSocket>();
    auto options = presenceDisabled();
    options.makeWebSocket = [socket](const Log&, const JSONDecoder&, URLSessionConfiguration) { return socket; };
    make(options);
    auto reading = subscribe(topic("a"));
    // Kept as a bare stream and not as a Collected, so nothing reads it while the events arrive.
    auto slow = *run<WebSocketTopicEventStream>([this] { return service->subscribe(topic("a")); }).value();
    start();
    driveUntil([&] { return socket->sent().size() == 1 && connected(); });
    for (int round = 0; round < kRounds; ++round) {
        std::vector<WebSocketTopic::Frame> frames;
        // The offsets number the events through all rounds, from 0 to 10 * 100 + 99 = 1099, so a
        // gap or a change of order would show in the text.
        for (int i = 0; i < kPerRound; ++i) frames.push_back(messageFrame("a", std::to_string(round * kPerRound + i)));
        socket->deliver(std::move(frames));
        // The reader keeps up between messages.
        driveUntil([&] { return reading.size() == static_cast<std::size_t>((round + 1) * kPerRound); });
    }
    Collected late(slow);
    // The stream still hands over the 1024 events it held, 0 to 1023, and then the error as item
    // 1025. Events 1024 to 1099 do not reach it.
    driveUntil([&] { return late.size() == 1025; });
    MainExecutor::shared().runUntilIdle();
    const auto items = late.items();
    ASSERT_EQ(items.size(), 1025u);
    EXPECT_EQ(items[0], "live 0");
    EXPECT_EQ(items[1023], "live 1023");
    EXPECT_EQ(items[1024], "failure APIClient.WebSocketError 4");
    EXPECT_EQ(reading.size(), static_cast<std::size_t>(kRounds * kPerRound));
    EXPECT_EQ(reading.items().back(), "live " + std::to_string(kRounds * kPerRound - 1));
    // One record stands for the ended stream, although more events for the topic came after the
    // bound was passed.
    EXPECT_EQ(messages(takeEvents("web_socket")), (Strings{"A subscriber of topic a fell behind; ending its stream"}));

    auto again = subscribe(topic("a"));
    driveUntil([&] { return socket->sent().size() == 2; });
    // The topic still has its reading subscriber, yet this subscribe sends a command, number 3
    // after connect and the first subscribe. It resumes at 1099, the last offset received, and not
    // where the slow stream broke off.
    EXPECT_EQ(socket->sent()[1], (test::PubSubBatch{"3 subscribe a @" + std::to_string(kRounds * kPerRound - 1)}));
    socket->deliver({messageFrame("a", "next")});
    driveUntil([&] { return again.size() == 1 && reading.size() == kRounds * kPerRound + 1; });
    EXPECT_EQ(again.items(), (Strings{"live next"}));
}

TEST_F(WebSocketServiceTests, stopDuringTheBackOffWaitEndsTheLoopSilently) {
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.upgradeStatus = 403}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    make(presenceDisabled());
    Collected events(service->events());
    start();
    // A recorded wait means that the first attempt has failed and the loop is now in its back-off.
    driveUntil([&] { return backoff.seconds().size() == 1; });
    blockingWait(service->stop());
    // Far beyond the first wait of one second: a loop that was still alive would try again and
    // show up as a second connection.
    MainExecutor::shared().advance(Duration::seconds(120));
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(socket.connections().size(), 1u);
    EXPECT_EQ(messages(takeEvents("web_socket")), (Strings{"Failed to connect (retry 0)"}));
    EXPECT_EQ(events.size(), 0u);
    EXPECT_EQ(statuses.back(), "disconnected");
}

TEST_F(WebSocketServiceTests, theShadowPingMeasuresTheFirstConnectionAndItsOwnPingOnly) {
    // The server's script is fixed before the service exists, and the ping id is known only after
    // make(). The shared string lets the script read the id once it has been filled in, which
    // happens before start().
    auto pingID = std::make_shared<std::string>();
    test::FakePubSubServer socket(std::vector<test::PubSubScript>{{.after = [pingID](int batch, const test::PubSubBatch&) -> Strings {
        // The second batch is b's subscribe, which the test sends only after the shadow ping has
        // been posted, so the scripted pings cannot come too early.
        if (batch != 2) return {};
        // The foreign id is logged, the first ping with the service's own id is measured and its
        // repetition is not, so receive_ping goes up by one for three pings.
        return {test::pingPayload("someone-else"), test::pingPayload(*pingID), test::pingPayload(*pingID)};
    }}});
    api.script(kRegistration, {test::registrationAnswer(socket.url())});
    api.script("/backend-api/hurlow/ping", {{.body = ""}});
    make({.webSocketShadowPingEnabled = true, .webSocketPresenceEnabled = false});
    *pingID = service->shadowPingService()->pingID();
    auto& metrics = base_api_test_support::processMetrics();
    const auto count = [&](const std::string& metric) { return metrics.waitFor(metric, 0).size(); };
    // The metrics are shared by the whole process and may hold entries of earlier tests, so each
    // is compared with its count before start().
    const std::map<std::string, std::size_t> before{{"init", count("init")}, {"get_socket_url", count("get_socket_url")},
                                                    {"connect", count("connect")}, {"send_ping", count("send_ping")},
                                                    {"receive_ping", count("receive_ping")}};
    Collected events(service->events());
    auto a = subscribe(topic("a"));
    start();
    driveUntil([&] { return api.requests("/backend-api/hurlow/ping").size() == 1; });
    EXPECT_EQ(api.requests("/backend-api/hurlow/ping")[0].body, R"({"ping_id":")" + *pingID + R"("})");
    (void)takeEvents("shadow_ping");
    auto b = subscribe(topic("b"));
    driveUntil([&] { return events.size() == 3; });
    MainExecutor::shared().runUntilIdle();
    for (const auto& [metric, earlier] : before) {
        // Waiting for one more entry covers a late one, and comparing the exact size catches a
        // stage that was measured twice.
        EXPECT_EQ(metrics.waitFor(metric, earlier + 1).size(), earlier + 1) << metric;
    }
    // The record names the service's own id and not the foreign one it received.
    EXPECT_EQ(messages(takeEvents("shadow_ping")), (Strings{"ping ID does not match this service's: " + *pingID}));
}

TEST(WebSocketShadowPingServiceTests, eachStageNeedsTheOneBeforeIt) {
    base_api_test_support::setUpProcess();
    auto& metrics = base_api_test_support::processMetrics();
    const auto count = [&](const std::string& metric) { return metrics.waitFor(metric, 0).size(); };
    const auto connectBefore = count("connect");
    const auto urlBefore = count("get_socket_url");
    auto shadow = WebSocketShadowPingService::make(base_api_test_support::TestClient::make());
    // Not started: the address is not measured, so neither is the connect.
    shadow->setConnectionStatus(WebSocketConnectionStatus::receivedURL(*URL::parse("wss://socket.example/u")));
    shadow->setConnectionStatus(WebSocketConnectionStatus::connected());
    // A ping before the shadow ping went out is ignored, and a payload of
    // another type says nothing.
    (void)takeEvents("shadow_ping");
    // The ping carries the right id, so it is the missing earlier stage, and not a mismatch, that
    // keeps it from counting.
    const std::string ping = test::pingPayload(shadow->pingID());
    shadow->handle(WebSocketPayload{"ping", {ping.begin(), ping.end()}});
    shadow->handle(WebSocketPayload{"hello", {}});
    // The type is right but the id is missing. Of the three payloads this is the only one that
    // leaves a record.
    const std::string broken = R"({"type":"ping","payload":{}})";
    shadow->handle(WebSocketPayload{"ping", {broken.begin(), broken.end()}});
    EXPECT_EQ(messages(takeEvents("shadow_ping")), (Strings{"Failed decoding event"}));
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(count("connect"), connectBefore);
    EXPECT_EQ(count("get_socket_url"), urlBefore);
}

// A flood of payloads while the main executor is busy: at most the bound
// waits, each run of drops is one record, and the peer's ping ids reach no
// record.
TEST(WebSocketShadowPingServiceTests, payloadsWaitingForTheMainExecutorAreBounded) {
    base_api_test_support::setUpProcess();
    // Work left by earlier tests is finished first, so that it cannot mix with the payloads queued
    // here.
    MainExecutor::shared().runUntilIdle();
    auto shadow = WebSocketShadowPingService::make(base_api_test_support::TestClient::make());
    (void)takeEvents("shadow_ping");
    // Nothing runs the main executor during the loop, so the payloads pile up until the test calls
    // runUntilIdle().
    const auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string ping = test::pingPayload("peer-id-" + std::to_string(i));
            shadow->enqueue(WebSocketPayload{"ping", {ping.begin(), ping.end()}});
        }
    };
    const Strings dropped{"Dropping web-socket payloads: 16 already wait for the main executor"};
    // The queue fills up to the bound and every later payload is dropped, yet the whole run of
    // drops gives a single record.
    flood(1000);
    EXPECT_EQ(shadow->queuedPayloads(), WebSocketShadowPingService::kMaximumQueuedPayloads);
    EXPECT_EQ(messages(takeEvents("shadow_ping")), dropped);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(shadow->queuedPayloads(), 0u);
    // The queue has been emptied, so this flood fills it anew and starts a second run of drops
    // with a record of its own.
    flood(100);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(shadow->queuedPayloads(), 0u);
    // The mismatch was recorded while the first flood was handled and therefore comes first. It
    // appears once, although two full queues of foreign pings were handled, and it names the
    // service's own id.
    EXPECT_EQ(messages(takeEvents("shadow_ping")),
              (Strings{"ping ID does not match this service's: " + shadow->pingID(), dropped[0]}));
}

}  // namespace web_socket_service_tests

namespace web_socket_service_tests {

TEST(PubSubRemoteConfigTests, theCatchupLimitIsReadAnewAndDefaultsToFiveMebibytes) {
    base_api_test_support::setUpProcess();
    EXPECT_EQ(pubsubServiceCatchupConfig().name, "pubsub-service-catchup-config");
    EXPECT_TRUE(pubsubServiceCatchupConfig().isDynamic);
    // Five mebibytes are 5 * 1024 * 1024 = 5,242,880 bytes; the test sets no value of its own, so
    // this is the default.
    EXPECT_EQ(catchupPayloadLimitBytes(), 5'242'880);
}

}  // namespace web_socket_service_tests
