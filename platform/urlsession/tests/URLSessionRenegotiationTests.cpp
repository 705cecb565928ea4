#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace nvk {
namespace url_session_renegotiation_tests {

using test::TestHTTPSServer;

// A TLS 1.2 server that keeps connections alive and, from the second
// request on a connection, asks the client for a new handshake: before it
// answers, or between the answer's head and its body. One connection at a
// time; every wait is bounded.
class RenegotiatingServer {
public:
    enum class When { beforeAnswer, afterHead };

    explicit RenegotiatingServer(When when) : when_(when) {
        context_ = SSL_CTX_new(TLS_server_method());
        const std::string directory = TestHTTPSServer::certificateDirectory();
        if (!context_ || SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate_chain_file(context_, (directory + "/server.pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, (directory + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("TLS context");
        }
        // A read returns after handshake records, so the server sees the
        // renegotiation end (or fail) without waiting for application data.
        SSL_CTX_clear_mode(context_, SSL_MODE_AUTO_RETRY);
        // A full new handshake, certificate and all: the client's check of
        // the server runs again.
        SSL_CTX_set_options(context_, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
            throw std::runtime_error("listening socket");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~RenegotiatingServer() {
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        SSL_CTX_free(context_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    int renegotiationsAsked() const { return renegotiationsAsked_.load(); }
    int renegotiationsDone() const { return renegotiationsDone_.load(); }
    int connections() const { return connections_.load(); }

private:
    // Waits for fd to be readable; false on stop or after 10 s.
    bool readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(fds, 2, 10'000) > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    }

    void serve() {
        while (readable(listener_)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            connections_++;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, connection);
            if (readable(connection) && SSL_accept(ssl) == 1) converse(ssl, connection);
            SSL_free(ssl);
            ::close(connection);
            ERR_clear_error();
        }
    }

    // Reads one request head; false when the connection ends.
    bool readRequest(SSL* ssl, int connection) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (SSL_pending(ssl) == 0 && !readable(connection)) return false;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0) {
                head.append(buffer, static_cast<size_t>(n));
            } else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) {
                return false;
            }
        }
        return true;
    }

    bool send(SSL* ssl, std::string_view text) { return SSL_write(ssl, text.data(), static_cast<int>(text.size())) > 0; }

    // Asks for a new handshake and waits for its end; false when the client
    // refused it or the connection ended.
    bool renegotiate(SSL* ssl, int connection) {
        renegotiationsAsked_++;
        if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) return false;
        char byte;
        while (SSL_renegotiate_pending(ssl)) {
            if (!readable(connection)) return false;
            const int n = SSL_read(ssl, &byte, 1);
            if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) return false;
        }
        renegotiationsDone_++;
        return true;
    }

    void converse(SSL* ssl, int connection) {
        for (int request = 1; readRequest(ssl, connection); ++request) {
            const bool renegotiates = request >= 2;
            if (renegotiates && when_ == When::beforeAnswer && !renegotiate(ssl, connection)) return;
            if (!send(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n")) return;
            if (renegotiates && when_ == When::afterHead && !renegotiate(ssl, connection)) return;
            if (!send(ssl, "ok")) return;
        }
    }

    const When when_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> renegotiationsAsked_{0};
    std::atomic<int> renegotiationsDone_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

std::shared_ptr<URLSession> trustingSession() {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
    return URLSession::make(configuration);
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A connection outlives the load that made it; a new handshake asked on it
// later must never reach that load's check of the server (freed by then).
// The session refuses to renegotiate. Asked before any answer, the load is
// sent again on a new connection, as for any kept-alive connection that
// closes unanswered; asked mid-answer, the load fails. Either way the next
// load works.
TEST(URLSessionRenegotiationTests, aNewHandshakeAskedOnAReusedConnectionIsRefused) {
    struct Case {
        RenegotiatingServer::When when;
        bool secondLoadSucceeds;
    };
    for (const Case& c : {Case{RenegotiatingServer::When::beforeAnswer, true},
                          Case{RenegotiatingServer::When::afterHead, false}}) {
        SCOPED_TRACE(c.secondLoadSucceeds ? "before the answer" : "after the answer's head");
        RenegotiatingServer server(c.when);
        auto session = trustingSession();
        const URLRequest request(*URL::parse(server.url("/")));

        EXPECT_EQ(text(blockingWait(session->data(request)).data), "ok");
        try {
            EXPECT_EQ(text(blockingWait(session->data(request)).data), "ok");
            EXPECT_TRUE(c.secondLoadSucceeds);
        } catch (const URLError& error) {
            EXPECT_FALSE(c.secondLoadSucceeds) << error.what();
            EXPECT_EQ(error.code(), static_cast<int>(URLError::Code::networkConnectionLost)) << error.what();
        }
        EXPECT_EQ(server.renegotiationsAsked(), 1);
        EXPECT_EQ(server.renegotiationsDone(), 0);
        EXPECT_EQ(server.connections(), c.secondLoadSucceeds ? 2 : 1);

        EXPECT_EQ(text(blockingWait(session->data(request)).data), "ok");
    }
}

}  // namespace url_session_renegotiation_tests
}  // namespace nvk
