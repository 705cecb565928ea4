/*
 * Runs loads against a loopback port that refuses connections, while a substituted probe decides
 * whether the session sees a network path, and checks how waitsForConnectivity changes the
 * outcome. A NetworkPath installs the probe for the length of a test, and the shared pathPresent
 * flag can be flipped while a load is under way. The first test collects error codes through a
 * blocking wait; the second uses delegates, because it has to act while its loads are still
 * waiting.
 */
#include "CurlErrorMapping.h"
#include "nvk/BlockingWait.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nvk {
namespace waits_for_connectivity_tests {

// Atomic because a test changes it while a load is running and the session may be probing from
// another thread.
std::atomic<bool> pathPresent{false};
bool probe() { return pathPresent.load(); }

// The machine's network path as the session sees it, for one test.
struct NetworkPath {
    explicit NetworkPath(bool present) {
        // Set before the probe is installed, so its first answer is already the one the test asked
        // for.
        pathPresent = present;
        detail::setNetworkPathProbe(&probe);
    }
    ~NetworkPath() { detail::setNetworkPathProbe(nullptr); }
};

// A loopback port that nothing listens on.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system for a free one; getsockname then reads back the
    // choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Waits for the load to end and returns the code of the Error it threw, or 0 if it threw none.
std::int64_t failureCode(const std::shared_ptr<URLSession>& session, const URL& url) {
    try {
        blockingWait(session->data(URLRequest(url)));
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

std::shared_ptr<URLSession> sessionWaiting(bool waits, double resourceTimeout) {
    URLSessionConfiguration configuration;
    configuration.waitsForConnectivity = waits;
    configuration.timeoutIntervalForResource = resourceTimeout;
    return URLSession::make(configuration);
}

// Static, so the port is picked once and the loads of both tests go to the same one.
const URL& unreachable() {
    static const URL url = *URL::parse("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    return url;
}

TEST(WaitsForConnectivityTests, withoutAPathALoadFailsAtOnceUnlessItWaitsUntilItsResourceTimeOut) {
    NetworkPath path(false);
    EXPECT_EQ(failureCode(sessionWaiting(false, 60), unreachable()),
              static_cast<int>(URLError::Code::notConnectedToInternet));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureCode(sessionWaiting(true, 0.5), unreachable()), static_cast<int>(URLError::Code::timedOut));
    // Only the lower bound is checked: ending sooner would mean the load did not wait, while a
    // busy machine may add any delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(WaitsForConnectivityTests, aWaitingLoadIsTriedAgainOnceAPathAppearsAndCanBeCancelled) {
    NetworkPath path(false);
    const auto session = sessionWaiting(true, 60);
    auto task = session->dataTask(unreachable());
    std::atomic<bool> completed{false};
    struct Recorder final : URLSessionDataDelegate {
        std::atomic<bool>* completed;
        std::atomic<std::int64_t> code{0};
        void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
            // The code is stored before the flag is raised, so a test that sees completed as true
            // also reads the final code.
            code = error ? error->code() : 0;
            *completed = true;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    recorder->completed = &completed;
    task->setDelegate(recorder);
    task->resume();
    // Waits: still running after several probes.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(completed.load());
    // Once a path is there, it is tried again: the host still refuses.
    pathPresent = true;
    while (!completed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(recorder->code.load(), static_cast<int>(URLError::Code::cannotConnectToHost));

    // Without a path again, the second load is held waiting and cancel() has to end it in that
    // state.
    pathPresent = false;
    auto cancelled = session->dataTask(unreachable());
    auto second = std::make_shared<Recorder>();
    std::atomic<bool> secondDone{false};
    second->completed = &secondDone;
    cancelled->setDelegate(second);
    cancelled->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled->cancel();
    while (!secondDone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(second->code.load(), static_cast<int>(URLError::Code::cancelled));
}

}  // namespace waits_for_connectivity_tests
}  // namespace nvk
