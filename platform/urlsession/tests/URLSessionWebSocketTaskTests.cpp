/*
 * Drives URLSessionWebSocketTask against a scripted local server through opening, messages, pings,
 * closing and several kinds of failure. The connect helper builds a task with a RecordingDelegate,
 * sets it up and resumes it; a test then blocks on receive and send while the delegate's callbacks
 * append to an event list. Tests wait on that list or on the server's own records before checking
 * them, because both change on other threads. A server takes a list of scripts, which successive
 * connections use in order, so the order of connections matters in tests with more than one.
 */
#include "LoopbackHTTPSServer.h"
#include "MisuseReports.h"
#include "WebSocketTestServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLSessionWebSocketTask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace nvk;

namespace url_session_web_socket_task_tests {

using Task = URLSessionWebSocketTask;

class RecordingDelegate final : public URLSessionWebSocketDelegate {
public:
    void didOpen(URLSessionWebSocketTask&, const std::optional<std::string>&) override {
        // Noted before the throw, so a test still sees that the opening was announced when this
        // callback fails.
        note("open");
        if (throwsIn == "open") throw std::runtime_error("didOpen failed");
    }
    void didClose(URLSessionWebSocketTask&, std::int64_t code, const std::optional<std::vector<std::uint8_t>>&) override {
        note("close " + std::to_string(code));
    }
    void didComplete(URLSessionWebSocketTask&, const ErrorPtr& error) override {
        // A failure carries its code, as in "complete -1005"; a null error gives plain "complete".
        note(error ? "complete " + std::to_string(error->code()) : std::string("complete"));
    }
    AuthChallengeAnswer didReceiveChallenge(URLSessionWebSocketTask&, const URLAuthenticationChallenge&) override {
        note("challenge");
        if (throwsIn == "challenge") throw std::runtime_error("didReceiveChallenge failed");
        // The default answer lets the connection go on; the tests that leave refuses unset reach
        // "open" with it.
        return refuses ? AuthChallengeAnswer{AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt}
                       : AuthChallengeAnswer{};
    }

    // The events once the completion has come (a failure guard of 30 s).
    std::vector<std::string> untilComplete() {
        // Looks only at the last event, so it counts on the completion being the final callback.
        // On a timeout it returns what has come so far, and the caller's comparison then fails
        // with those events instead of hanging.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return !events_.empty() && events_.back().starts_with("complete");
        });
        return events_;
    }
    // Searches the whole list, so an event that came before the call counts too. Returns false
    // after 30 s without it.
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }

    // Both settings are read by callbacks without the lock, so they must be set before the task is
    // resumed, as connect does.
    bool refuses = false;
    // The callback that throws, if any.
    std::string throwsIn;

private:
    void note(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        // Notifies after the lock is released, so a woken waiter doesn't run straight into a held
        // mutex.
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Keeps the delegate and the task together for a test. The task can be released on its own while
// the delegate stays readable.
struct Connection {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Task> task;
};

// Starts a task and returns without waiting for the opening. A maximumMessageSize of 0 leaves the
// task's own limit in place, and an empty throwsIn makes no callback throw.
Connection connect(const std::string& url, bool refuses = false, std::size_t maximumMessageSize = 0,
                   std::string throwsIn = {}) {
    Connection connection;
    connection.delegate->refuses = refuses;
    connection.delegate->throwsIn = std::move(throwsIn);
    URLSessionConfiguration configuration;
    configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::certificateDirectory() + "/ca.pem";
    URLRequest request(*URL::parse(url));
    // Gives the first test a request header to look for in what the server received.
    request.setValue("https://chat.example", "Origin");
    connection.task = Task::make(request, configuration, connection.delegate);
    // Set before resume, so the limit already holds for the first message to arrive.
    if (maximumMessageSize > 0) connection.task->setMaximumMessageSize(maximumMessageSize);
    connection.task->resume();
    return connection;
}

// A binary message becomes a marker that matches no expected text, so the comparison fails instead
// of an empty optional being dereferenced.
std::string text(const Task::Message& message) { return message.text() ? *message.text() : "<binary>"; }

// Returns null if a message did arrive, and that message is then lost. The error is cloned because
// the caught object ends with its handler.
ErrorPtr receiveError(Task& task) {
    try {
        (void)blockingWait(task.receive());
    } catch (const Error& error) {
        return error.clone();
    }
    return nullptr;
}

// Widens the enum to the integer type used for error codes in the case tables and the send
// results.
std::int64_t code(URLError::Code value) { return static_cast<std::int64_t>(value); }

TEST(URLSessionWebSocketTaskTests, opensSendsAndReceivesInOrderAndClosesWithItsCode) {
    test::WebSocketTestServer server({{.onOpen = {"hello"},
                                       .replies = [](const std::string& text) {
                                           return std::vector<std::string>{"re: " + text};
                                       }}});
    auto connection = connect(server.url("/socket?x=1"));
    EXPECT_EQ(text(blockingWait(connection.task->receive())), "hello");
    // Both messages go out before either reply is read, so the replies have to wait in order: "re:
    // one", then "re: two".
    blockingWait(connection.task->send(Task::Message::string("one")));
    blockingWait(connection.task->send(Task::Message::string("two")));
    EXPECT_EQ(text(blockingWait(connection.task->receive())), "re: one");
    EXPECT_EQ(text(blockingWait(connection.task->receive())), "re: two");
    connection.task->cancel(4001);
    // A close started on this side completes without an error and without a "close" event; that
    // event comes when the server closes, as the next test shows.
    EXPECT_EQ(connection.delegate->untilComplete(), (std::vector<std::string>{"challenge", "open", "complete"}));
    // The task can complete before the server has noted the end, so its record is read only once
    // it's marked as ended.
    ASSERT_TRUE(server.waitUntil([](const auto& records) { return !records.empty() && records[0].ended; }));
    const auto record = server.connections().at(0);
    EXPECT_EQ(record.target, "/socket?x=1");
    // The name was set as "Origin", but the server's record is looked up in lower case.
    EXPECT_EQ(record.headers.at("origin"), "https://chat.example");
    EXPECT_EQ(record.messages, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(record.closeCode, 4001);
    EXPECT_EQ(connection.task->closeCode(), 4001);
}

TEST(URLSessionWebSocketTaskTests, theEndOfAConnectionFailsOneReceiveAndCompletesOnce) {
    struct Case {
        const char* name;
        test::WebSocketScript script;
        std::vector<std::string> events;
        std::int64_t error;
        // Stays 0 in the cases where the server sent no close code.
        std::int64_t closeCode;
    };
    // The raw frames are built with explicit lengths because they may hold a zero byte, which
    // would otherwise end the string early: the malformed one has 2 bytes, not 1.
    const std::vector<Case> cases = {
        {"server closes with 4000", {.onOpen = {"a"}, .closeAfterOpen = 4000},
         {"challenge", "open", "close 4000", "complete -1005"}, code(URLError::Code::networkConnectionLost), 4000},
        {"connection cut", {.onOpen = {"a"}, .dropAfterOpen = true},
         {"challenge", "open", "complete -1005"}, code(URLError::Code::networkConnectionLost), 0},
        {"malformed frame", {.onOpen = {"a"}, .rawAfterOpen = std::string("\x8F\x00", 2)},
         {"challenge", "open", "complete -1005"}, code(URLError::Code::networkConnectionLost), 0},
        {"oversized message", {.onOpen = {"a", std::string(2048, 'x')}},
         {"challenge", "open", "complete -1103"}, code(URLError::Code::dataLengthExceedsMaximum), 0},
        // Refused from its header: none of the bytes it announces is waited for.
        {"a frame declaring 4 EiB", {.onOpen = {"a"}, .rawAfterOpen = std::string("\x82\x7F\x3F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)},
         {"challenge", "open", "complete -1103"}, code(URLError::Code::dataLengthExceedsMaximum), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WebSocketTestServer server({c.script});
        // The limit of 1024 bytes lets "a" through and refuses the message of 2048.
        auto connection = connect(server.url("/"), false, 1024);
        // What arrived before the failure is still delivered; only the next receive gets the
        // error.
        EXPECT_EQ(text(blockingWait(connection.task->receive())), "a");
        const auto error = receiveError(*connection.task);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.error);
        EXPECT_EQ(connection.delegate->untilComplete(), c.events);
        EXPECT_EQ(connection.task->closeCode(), c.closeCode);
        // Later calls fail at once with the same error.
        EXPECT_EQ(receiveError(*connection.task)->code(), c.error);
        EXPECT_THROW(blockingWait(connection.task->send(Task::Message::string("late"))), URLError);
    }
}

TEST(URLSessionWebSocketTaskTests, aPongAnswersAPingAndAWithheldOneWaitsForTheEnd) {
    // The first connection's server reads and so can answer the ping; the second one's doesn't, so
    // no pong can come.
    test::WebSocketTestServer server({test::WebSocketScript{}, test::WebSocketScript{.reads = false}});
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        auto connection = connect(server.url("/"));
        ASSERT_TRUE(connection.delegate->waitFor("open"));
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<ErrorPtr> pongs;
        connection.task->sendPing([&](ErrorPtr error) {
            std::lock_guard lock(mutex);
            pongs.push_back(std::move(error));
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        if (answered) {
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !pongs.empty(); }));
            // A null error means the pong arrived; a ping cut off by the end of the connection
            // gets an error instead.
            EXPECT_EQ(pongs.at(0), nullptr);
        } else {
            // Nothing answers until the connection ends.
            EXPECT_TRUE(pongs.empty());
            // The ping handler takes this same mutex, so holding it across cancel could block the
            // handler, and cancel with it if the handler ran inside that call.
            lock.unlock();
            connection.task->cancel(Task::CloseCode::goingAway);
            lock.lock();
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !pongs.empty(); }));
            ASSERT_NE(pongs.at(0), nullptr);
        }
        // Either way the handler is called once, not once for a pong and again for the end.
        EXPECT_EQ(pongs.size(), 1u);
    }
}

// A peer that floods pings and reads nothing meanwhile gets its backlog of
// answers and then one pong for the latest ping: the pongs that could not
// go out were replaced rather than queued one per ping.
TEST(URLSessionWebSocketTaskTests, aPingFloodQueuesOnePongForTheLatestPing) {
    constexpr int kPings = 100000;
    test::WebSocketTestServer server({test::WebSocketScript{.pingFlood = kPings}});
    auto connection = connect(server.url("/"));
    // A flood this long takes a while under the sanitizers on a busy machine.
    ASSERT_TRUE(server.waitUntil(
        [&](const auto& records) {
            // Pings count from 0, so the last of 100000 has the payload for 99999. Seeing it come
            // back shows that the latest ping was answered.
            return !records.empty() && records[0].lastPong == test::floodPingPayload(kPings - 1);
        },
        std::chrono::seconds(50)));
    // Fewer pongs than pings means that some answers were replaced before they could go out.
    EXPECT_LT(server.connections().at(0).pongs, kPings);
    connection.task->cancel(Task::CloseCode::goingAway);
    EXPECT_EQ(connection.delegate->untilComplete().back(), "complete");
}

// What waits to be sent is bounded: sends beyond it fail with
// resourceUnavailable while the connection stays up.
TEST(URLSessionWebSocketTaskTests, sendsToAPeerThatDoesNotReadFailOnceTheQueueIsFull) {
    test::WebSocketTestServer server({test::WebSocketScript{.reads = false}});
    auto connection = connect(server.url("/"));
    ASSERT_TRUE(connection.delegate->waitFor("open"));
    std::vector<nvk::Task<std::int64_t>> sends;
    // 400 messages of 64 KiB make 25 MiB, meant to be more than the send queue and the socket
    // buffers hold together.
    for (int i = 0; i < 400; ++i) {
        // The full name is needed because Task here is the alias for the WebSocket task. Each
        // closure holds its own reference to that task.
        sends.emplace_back([task = connection.task]() -> Async<std::int64_t> {
            try {
                co_await task->send(Task::Message::string(std::string(64 * 1024, 'x')));
            } catch (const Error& error) {
                // Turns a failure into the result, with 0 for success, so waiting for a send below
                // gives a code instead of throwing.
                co_return error.code();
            }
            co_return 0;
        });
    }
    // The refused ones answer at once; the rest wait until the end.
    bool refused = false;
    for (auto& send : sends) {
        // Asks isFinished first, since waiting for a send that is still queued would block until
        // the connection ends.
        if (send.isFinished() && blockingWait(send) == code(URLError::Code::resourceUnavailable)) refused = true;
    }
    // Gives slow machines up to 3000 rounds of 10 ms, about 30 s, and stops at the first refusal.
    for (int i = 0; i < 3000 && !refused; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (auto& send : sends) {
            if (send.isFinished() && blockingWait(send) == code(URLError::Code::resourceUnavailable)) refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(connection.task->isCompleted());
    // The end answers every send still waiting.
    connection.task->cancel(Task::CloseCode::goingAway);
    // A send that the end left unanswered would hang here, so getting through the loop is part of
    // the test.
    for (auto& send : sends) (void)blockingWait(send);
}

// Messages nobody takes stop the reading once a few MiB wait; taking them
// lets it go on, and every message arrives in order.
TEST(URLSessionWebSocketTaskTests, aReceiverThatFallsBehindGetsEveryMessageInOrder) {
    std::vector<std::string> messages;
    // Each message starts with its index, which makes a lost or swapped one visible. At 1001 to
    // 1004 bytes each they come to about 6 MB, more than the reader lets wait.
    for (int i = 0; i < 6000; ++i) messages.push_back(std::to_string(i) + std::string(1000, '.'));
    test::WebSocketTestServer server({test::WebSocketScript{.onOpen = messages}});
    auto connection = connect(server.url("/"));
    ASSERT_TRUE(connection.delegate->waitFor("open"));
    for (const auto& expected : messages) {
        const auto message = blockingWait(connection.task->receive());
        // Stops at the first mismatch, as one lost message would make all later ones differ too.
        ASSERT_EQ(text(message), expected);
    }
    connection.task->cancel(Task::CloseCode::goingAway);
}

TEST(URLSessionWebSocketTaskTests, onlyTrustedWssServersAreOpened) {
    // Two scripts serve three cases: the refused trust uses up the first, the second answers with
    // 403, and the plain ws URL is expected to fail without needing one.
    test::WebSocketTestServer server({{.onOpen = {"a"}}, {.upgradeStatus = 403}});
    struct Case {
        const char* name;
        std::string url;
        bool refuses;
        std::int64_t error;
    };
    const std::vector<Case> cases = {
        {"trust refused by the delegate", server.url("/"), true, code(URLError::Code::cancelled)},
        {"upgrade refused", server.url("/"), false, code(URLError::Code::badServerResponse)},
        {"plain ws", "ws://127.0.0.1:" + std::to_string(server.port()) + "/", false, code(URLError::Code::unsupportedURL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = connect(c.url, c.refuses);
        const auto events = connection.delegate->untilComplete();
        ASSERT_FALSE(events.empty());
        // Only the last event is compared, because the cases differ in whether a challenge comes
        // before it.
        EXPECT_EQ(events.back(), "complete " + std::to_string(c.error));
        EXPECT_EQ(std::count(events.begin(), events.end(), "open"), 0);
        EXPECT_EQ(receiveError(*connection.task)->code(), c.error);
    }
}

// A peer that answers the upgrade with header lines without end: the task
// keeps at most the head's bound, stops reading there and fails with why.
TEST(URLSessionWebSocketTaskTests, anUpgradeAnswerWithoutEndFailsAtTheHeadsBound) {
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{test::WebSocketScript{.endlessHead = true}});
    auto connection = connect(server.url("/"));
    const auto events = connection.delegate->untilComplete();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "complete " + std::to_string(code(URLError::Code::badServerResponse)));
    EXPECT_EQ(std::count(events.begin(), events.end(), "open"), 0);
    const auto error = receiveError(*connection.task);
    ASSERT_TRUE(error);
    // A refused upgrade also ends in badServerResponse, so the text is what shows that the length
    // was the reason.
    EXPECT_EQ(error->description(), "The upgrade response is too long");
    // The peer got out what socket buffers took beyond the 64 KiB bound,
    // nowhere near its 64 MiB.
    ASSERT_TRUE(server.waitUntil([](const auto& records) { return !records.empty() && records[0].ended; }));
    // The limit is 32 MiB, half of what the server would send if it were read to the end.
    EXPECT_LT(server.connections()[0].headBytesSent, std::size_t{32} << 20);
}

// What a delegate throws on the task's thread (inside the TLS handshake,
// or when told of the opening) is reported once and fails only the task.
TEST(URLSessionWebSocketTaskTests, aDelegateThatThrowsFailsTheTaskAndTheProcessGoesOn) {
    test::MisuseReports misuse;
    struct Case {
        const char* throwsIn;
        const char* description;
        bool opened;
    };
    for (const Case& c : {Case{"challenge", "server-trust decision threw", false},
                          Case{"open", "threw an exception when the connection opened", true}}) {
        SCOPED_TRACE(c.throwsIn);
        misuse.clear();
        test::WebSocketTestServer server({{.onOpen = {"a"}}});
        auto connection = connect(server.url("/"), false, 0, c.throwsIn);
        const auto events = connection.delegate->untilComplete();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "complete " + std::to_string(code(URLError::Code::unknown)));
        // The delegate notes "open" before it throws, so that round counts one; a throw in the
        // challenge ends the task before any opening.
        EXPECT_EQ(std::count(events.begin(), events.end(), "open"), c.opened ? 1 : 0);
        const auto error = receiveError(*connection.task);
        ASSERT_TRUE(error);
        EXPECT_NE(error->description().find(c.description), std::string::npos) << error->description();
        const auto reports = misuse.taken();
        ASSERT_EQ(reports.size(), 1u);
        // Both exception texts begin with the callback's name, didReceiveChallenge or didOpen, so
        // "did" matches either.
        EXPECT_NE(reports[0].find(std::string("did")), std::string::npos) << reports[0];
    }
}

TEST(URLSessionWebSocketTaskTests, releasingTheTaskEndsItsConnectionWithoutAnotherCall) {
    test::WebSocketTestServer server(std::vector<test::WebSocketScript>{test::WebSocketScript{}});
    auto connection = connect(server.url("/"));
    ASSERT_TRUE(connection.delegate->waitFor("open"));
    // Drops the test's reference without calling cancel. If something else kept the task alive,
    // the server wouldn't see an end and the wait below would fail.
    connection.task.reset();
    EXPECT_TRUE(server.waitUntil([](const auto& records) { return !records.empty() && records[0].ended; }));
}

}  // namespace url_session_web_socket_task_tests
