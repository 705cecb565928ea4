/*
 * Runs loads against loopback peers that stall or refuse at a chosen step and checks which phase
 * the reporting derives from the metrics left behind. Every case gets a fresh session and must
 * throw a URLError, while a recorder passed as the task's delegate keeps the metrics. The test
 * then takes the last transaction from the recorder and compares the tag value of its phase with
 * the expected one.
 */
#include "StallingHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/TransferReporting.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <utility>

namespace nvk {
namespace transfer_phase_tests {

using test::StallingHTTPSServer;

// Keeps the task's metrics.
class MetricsRecorder final : public URLSessionTaskDelegate {
public:
    // Shares a lock with the getter, so the metrics may arrive on a different thread from the one
    // that reads them.
    void didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics& metrics) override {
        std::lock_guard lock(mutex_);
        metrics_ = metrics;
    }
    std::optional<URLSessionTaskMetrics> metrics() {
        std::lock_guard lock(mutex_);
        return metrics_;
    }

private:
    std::mutex mutex_;
    std::optional<URLSessionTaskMetrics> metrics_;
};

// A loopback port that accepts connections into its backlog and never
// answers, or (closed) one that refuses them.
class SilentPort {
public:
    explicit SilentPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The zeroed address asks for port 0, which lets the kernel pick a free one; it has to be
        // read back before url() can name it.
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        if (listening) {
            // No accept follows. The kernel completes the TCP handshake by itself, so a client
            // gets past connecting and then hangs in TLS.
            EXPECT_EQ(::listen(fd_, 8), 0);
        } else {
            ::close(std::exchange(fd_, -1));
        }
    }
    ~SilentPort() {
        // A refusing port was closed in the constructor, which left -1 here, so the descriptor is
        // not closed twice.
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The last phase the reporting derives from a real load that fails with
// the idle time-out (or a refused connection), for each step a server can
// stall in.
TEST(TransferPhaseTests, theLastPhaseOfAStalledLoadIsTheStepItStalledIn) {
    StallingHTTPSServer server;
    SilentPort refusing(false);
    SilentPort silentTCP(true);

    struct Case {
        std::string url;
        std::string method;
        std::size_t bodySize;
        const char* phase;
    };
    // The POST sizes tell two phases apart: 1000 bytes are expected to go out whole, while 32 <<
    // 20 = 33,554,432 bytes are expected to be still on their way when the time-out strikes.
    const Case cases[] = {
        {refusing.url(), "GET", 0, "connecting"},
        {silentTCP.url(), "GET", 0, "establishing_secure_connection"},
        {server.url("/unread"), "POST", 32 << 20, "sending"},
        {server.url("/silent"), "GET", 0, "awaiting_response"},
        {server.url("/silent"), "POST", 1000, "awaiting_response"},
        {server.url("/partial"), "GET", 0, "receiving_response"},
    };
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.extraCertificateAuthorityFile = StallingHTTPSServer::authorityFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.url);
        auto session = URLSession::make(configuration);  // a new connection each
        URLRequest request(*URL::parse(c.url));
        request.httpMethod = c.method;
        request.timeoutInterval = 1;
        if (c.bodySize > 0) request.httpBody = std::vector<std::uint8_t>(c.bodySize, 'b');
        auto recorder = std::make_shared<MetricsRecorder>();
        EXPECT_THROW(blockingWait(session->data(request, recorder)), URLError);
        const auto metrics = recorder->metrics();
        // Stops the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_TRUE(metrics && !metrics->transactionMetrics.empty());
        const auto& transaction = metrics->transactionMetrics.back();
        EXPECT_EQ(RequestPhase::from(transaction, std::chrono::system_clock::now()).tagValue(), c.phase);
    }
}

}  // namespace transfer_phase_tests
}  // namespace nvk
