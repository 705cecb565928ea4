/*
 * Checks that the loopback HTTPS server serves as soon as it is constructed and can be stopped at
 * any moment without hanging. A fixture offers routes that answer, block, send a lot or stop the
 * server themselves, and signals tell the test when a request is really in flight before it calls
 * stop(). Blocking steps mostly run through std::async and are waited for with a bound, so a late
 * end shows up as a failed assertion. Afterwards the tests look at both sides: the server's state
 * and port, and the client's request.
 */
#include "LoopbackHTTPSServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace nvk {
namespace loopback_https_server_tests {

using namespace std::chrono_literals;
using test::LoopbackHTTPSServer;

// Far below the 60 s that cpp-httplib's own read and write time-outs would
// take, far above what a stop that cuts connections needs.
constexpr auto kEnds = 20s;

// One moment to signal across threads, waited for with a bound.
class Signal {
public:
    // The flag is set under the mutex so that a waiter cannot miss it between testing the flag and
    // going to sleep. Raising again has no further effect.
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    // Returns at once if the signal was raised earlier, as it is never reset; false means the time
    // ran out.
    bool wait(std::chrono::milliseconds timeout = kEnds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// A successful connect() needs only a listening socket, not an accept, so this tests the listener
// itself. Any failure to connect counts as refused.
bool connectionRefused(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
}

// The read time-out of 30 s is longer than kEnds, so a client that ends only through its own
// time-out fails the bound instead of passing by luck. Keep-alive leaves the connection open after
// an answer, which the idle case relies on.
std::unique_ptr<httplib::SSLClient> clientOf(const LoopbackHTTPSServer& server) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    client->set_ca_cert_path(LoopbackHTTPSServer::authorityFile().c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(30, 0);
    client->set_keep_alive(true);
    return client;
}

// Handlers for every way a request can be in flight when stop() comes.
struct Fixture {
    Signal handlerEntered;
    // Handlers reach the server through this pointer because they are registered while it is still
    // being constructed.
    std::atomic<LoopbackHTTPSServer*> self{nullptr};
    // Declared last and so destroyed first: its threads are joined before the signal and the
    // pointer that handlers use go away.
    std::unique_ptr<LoopbackHTTPSServer> server;

    Fixture() {
        server = std::make_unique<LoopbackHTTPSServer>([this](httplib::Server& routes) {
            routes.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("ok", "text/plain");
            });
            routes.Get("/wait", [this](const httplib::Request&, httplib::Response& response) {
                handlerEntered.raise();
                // The condition never holds, so only stop() can end this wait within the test's
                // bounds; 60 s is three times kEnds.
                self.load()->waitUntil([] { return false; }, 60s);
                response.set_content("late", "text/plain");
            });
            routes.Get("/sleep", [this](const httplib::Request&, httplib::Response& response) {
                handlerEntered.raise();
                self.load()->sleepUnlessStopped(60s);
                response.set_content("late", "text/plain");
            });
            routes.Get("/large", [](const httplib::Request&, httplib::Response& response) {
                // 16 << 20 is 16,777,216 bytes, meant to leave the server in the middle of a write
                // when the client stops reading.
                response.set_content(std::string(std::size_t{16} << 20, 'x'), "application/octet-stream");
            });
            routes.Get("/stop", [this](const httplib::Request&, httplib::Response& response) {
                // Cuts this handler's own connection too, so the content set next is not expected
                // to reach the client.
                self.load()->stop();
                response.set_content("stopping", "text/plain");
            });
        });
        // Set before any test learns the port, so it is in place when the first request arrives.
        self = server.get();
    }
};

enum class InFlight { handlerWaiting, handlerSleeping, silentClient, idleKeepAlive, clientNotReading };

struct Case {
    const char* name;
    InFlight inFlight;
};

class LoopbackHTTPSServerInFlightTests : public ::testing::TestWithParam<Case> {};

// stop() from a thread of its own while the request is in flight ends the
// server and then the client, each well within a bound; the port then
// refuses connections.
TEST_P(LoopbackHTTPSServerInFlightTests, StopFromAnotherThreadEndsEveryConnection) {
    Fixture fixture;
    auto& server = *fixture.server;
    // The signals and the client come before the future, whose destructor waits for its task: the
    // task refers to them and must end first.
    Signal reading;
    Signal released;
    auto client = clientOf(server);
    std::future<void> request;
    int silent = -1;
    switch (GetParam().inFlight) {
    case InFlight::handlerWaiting:
    case InFlight::handlerSleeping: {
        const char* path = GetParam().inFlight == InFlight::handlerWaiting ? "/wait" : "/sleep";
        // The path is captured by value because the variable ends with this case, while the task
        // runs on. The cut connection must give no response at all.
        request = std::async(std::launch::async, [&client, path] { EXPECT_FALSE(client->Get(path)); });
        ASSERT_TRUE(fixture.handlerEntered.wait());
        break;
    }
    case InFlight::silentClient: {
        // A bare TCP connection that sends nothing, so the TLS handshake never gets going and the
        // server's thread is left waiting for it.
        silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
    }
    case InFlight::idleKeepAlive: {
        // After this complete answer the connection stays open, with the server waiting for a next
        // request that never comes.
        auto answer = client->Get("/ok");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "ok");
        break;
    }
    case InFlight::clientNotReading: {
        request = std::async(std::launch::async, [&] {
            // The receiver blocks on the first piece of the body, which stops the client from
            // reading any further until it is released.
            client->Get("/large", [&](const char*, std::size_t) {
                reading.raise();
                return released.wait();
            });
        });
        ASSERT_TRUE(reading.wait());
        break;
    }
    }

    auto stopping = std::async(std::launch::async, [&server] { server.stop(); });
    ASSERT_EQ(stopping.wait_for(kEnds), std::future_status::ready);
    EXPECT_TRUE(server.isStopping());
    EXPECT_TRUE(connectionRefused(server.port()));
    // Released only now, so stop() had to finish while the client was still not reading.
    released.raise();
    // The silent and idle cases start no task, so their future is not valid and must not be waited
    // on.
    if (request.valid()) {
        ASSERT_EQ(request.wait_for(kEnds), std::future_status::ready);
    }
    if (silent >= 0) {
        char byte = 0;
        // Zero is an orderly close and -1 an error such as a reset; either shows that the
        // connection ended, while 1 would mean data arrived.
        EXPECT_LE(::recv(silent, &byte, 1, 0), 0);
        ::close(silent);
    }
}

// The case names become part of the test names, which is why they are plain words without spaces
// or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, LoopbackHTTPSServerInFlightTests,
                         ::testing::Values(Case{"HandlerWaiting", InFlight::handlerWaiting},
                                           Case{"HandlerSleeping", InFlight::handlerSleeping},
                                           Case{"SilentClient", InFlight::silentClient},
                                           Case{"IdleKeepAlive", InFlight::idleKeepAlive},
                                           Case{"ClientNotReading", InFlight::clientNotReading}),
                         [](const auto& test) { return std::string(test.param.name); });

// Goes through the server's life in three separate scopes, each with a fresh fixture: normal use,
// repeated stops, and destruction alone.
TEST(LoopbackHTTPSServerTests, ServesOnceConstructedAndStopsAtAnyMomentAfter) {
    // Listening as soon as the constructor returns.
    {
        Fixture fixture;
        auto answer = clientOf(*fixture.server)->Get("/ok");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "ok");
    }
    // Stopped at once, twice, then destroyed.
    {
        Fixture fixture;
        fixture.server->stop();
        // The second call finds the listener ended and its thread already joined, and so returns
        // without waiting.
        fixture.server->stop();
        EXPECT_TRUE(connectionRefused(fixture.server->port()));
    }
    // Destroyed without stop() while a handler holds its answer.
    {
        // Both outlive the inner scope, whose end destroys the server; the destructor alone has to
        // cut the request that is still waiting.
        std::future<void> request;
        std::unique_ptr<httplib::SSLClient> client;
        {
            Fixture fixture;
            client = clientOf(*fixture.server);
            request = std::async(std::launch::async, [&client] { EXPECT_FALSE(client->Get("/wait")); });
            ASSERT_TRUE(fixture.handlerEntered.wait());
        }
        ASSERT_EQ(request.wait_for(kEnds), std::future_status::ready);
    }
}

// A handler may stop its own server: it cannot wait for its own connection,
// so stop() returns at once there and the destructor waits.
TEST(LoopbackHTTPSServerTests, AHandlerCanStopItsOwnServer) {
    Fixture fixture;
    auto client = clientOf(*fixture.server);
    auto request = std::async(std::launch::async, [&client] { client->Get("/stop"); });
    ASSERT_EQ(request.wait_for(kEnds), std::future_status::ready);
    EXPECT_TRUE(fixture.server->isStopping());
    EXPECT_TRUE(connectionRefused(fixture.server->port()));
    // Runs on a thread that is not a handler's, as the destructor aborts the process on one of
    // those. It does the waiting and joining that stop() skipped inside the handler.
    auto destroying = std::async(std::launch::async, [&fixture] { fixture.server.reset(); });
    ASSERT_EQ(destroying.wait_for(kEnds), std::future_status::ready);
}

// Two threads stopping at once both return once the server ended.
TEST(LoopbackHTTPSServerTests, ConcurrentStopsBothReturn) {
    Fixture fixture;
    auto client = clientOf(*fixture.server);
    auto request = std::async(std::launch::async, [&client] { client->Get("/sleep"); });
    ASSERT_TRUE(fixture.handlerEntered.wait());
    auto first = std::async(std::launch::async, [&fixture] { fixture.server->stop(); });
    // One of the two drives the shutdown while the other waits for stopMutex_, then finds nothing
    // left to join.
    auto second = std::async(std::launch::async, [&fixture] { fixture.server->stop(); });
    ASSERT_EQ(first.wait_for(kEnds), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kEnds), std::future_status::ready);
    ASSERT_EQ(request.wait_for(kEnds), std::future_status::ready);
}

// Four threads at once, so that each stop sees the sockets of other servers
// beside its own.
TEST(LoopbackHTTPSServerTests, AThousandConstructAndDestroyCyclesEnd) {
    std::vector<std::future<void>> threads;
    // 4 threads with 250 rounds each make the thousand.
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::async(std::launch::async, [] {
            for (int i = 0; i < 250; ++i) {
                LoopbackHTTPSServer server([](httplib::Server&) {});
                // Even rounds stop twice, here and in the destructor; odd rounds leave it to the
                // destructor.
                if (i % 2 == 0) server.stop();
            }
        }));
    }
    // get() also rethrows an exception from the task, so a server that failed to start fails the
    // test.
    for (auto& thread : threads) thread.get();
}

// The certificate is loaded while the members are initialised, before a port is bound or the
// listening thread exists, so the exception leaves nothing to stop.
TEST(LoopbackHTTPSServerTests, AMissingCertificateThrows) {
    EXPECT_THROW(LoopbackHTTPSServer([](httplib::Server&) {}, "no-such-certificate"), std::runtime_error);
}

}  // namespace loopback_https_server_tests
}  // namespace nvk
