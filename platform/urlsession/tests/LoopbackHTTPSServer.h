#pragma once
// The one way a test fake serves HTTPS: cpp-httplib on 127.0.0.1, an
// ephemeral port and a certificate of the build's test authority. Every
// loopback fake holds one, declared after the state its handlers use, so
// that it stops before that state goes.
//
// - The constructor returns once the server accepts connections, or throws.
// - stop() may come at any moment (before the first request, while requests
//   are in flight, twice, from any thread, from inside a handler) and from
//   every thread but a handler's it returns once every connection and the
//   listener have ended: connections in flight are cut, not waited for, and
//   handlers waiting in waitUntil()/sleepUnlessStopped() are woken.
// - The destructor stops; it never waits for a client.
//
// cpp-httplib's own stop() is lost when it comes before the listening
// thread has started and only asks idle keep-alive connections to end, so
// none of it is used here: the listening socket is shut down through a
// descriptor of our own and each connection socket of the port is shut down.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace nvk::test {

class LoopbackHTTPSServer {
public:
    // Registers the fake's handlers and settings; runs before the server
    // listens, never afterwards.
    using Routes = std::function<void(httplib::Server&)>;

    // certificate: the base name of a certificate and key pair of the build
    // ("server" is signed for 127.0.0.1 by authorityFile()).
    explicit LoopbackHTTPSServer(const Routes& routes, const std::string& certificate = "server");
    ~LoopbackHTTPSServer();
    LoopbackHTTPSServer(const LoopbackHTTPSServer&) = delete;
    LoopbackHTTPSServer& operator=(const LoopbackHTTPSServer&) = delete;

    void stop();
    bool isStopping() const;

    int port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string host() const;
    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    // For handlers that hold their answer: true once ready() holds, false
    // when the time-out passes or stop() begins. ready() runs under a lock
    // of this server; a fake that changes what it reads calls wake().
    bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) const;
    // Waits the whole delay unless stop() begins first.
    void sleepUnlessStopped(std::chrono::milliseconds delay) const;
    void wake() const;

    static std::string certificateDirectory();
    static std::string authorityFile() { return certificateDirectory() + "/ca.pem"; }

private:
    class ConnectionThreads;

    void listen();
    void cutConnections() const;

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    // A second descriptor of the listening socket, open until the end, so
    // shutting the socket down can never hit a reused descriptor number.
    int listener_ = -1;
    // Connections accepted so far.
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool listenerEnded_ = false;
    std::mutex stopMutex_;
    std::thread thread_;
};

}  // namespace nvk::test
