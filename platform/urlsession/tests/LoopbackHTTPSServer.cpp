#include "LoopbackHTTPSServer.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <stdexcept>
#include <vector>

namespace nvk::test {

namespace {

// Failure guard only: a handler that ignores stop() ends the test with a
// message instead of leaving it to hang.
constexpr auto kStopLimit = std::chrono::seconds(30);

// The server whose connection the current thread serves, if any.
thread_local const LoopbackHTTPSServer* servedServer = nullptr;

struct Credentials {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    // The certificates after the first in the file, sent after it.
    std::vector<X509*> chain;
};

// A certificate and key pair of the build, read once a process and kept:
// OpenSSL 3's key decoders are most of what making a server costs.
Credentials credentialsFor(const std::string& name) {
    static std::mutex mutex;
    static auto* loaded = new std::map<std::string, Credentials>();
    std::lock_guard lock(mutex);
    if (const auto found = loaded->find(name); found != loaded->end()) return found->second;
    const std::string base = LoopbackHTTPSServer::certificateDirectory() + "/" + name;
    Credentials credentials;
    if (BIO* in = BIO_new_file((base + ".pem").c_str(), "r")) {
        credentials.certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        while (X509* next = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) credentials.chain.push_back(next);
        ERR_clear_error();
        BIO_free(in);
    }
    if (BIO* in = BIO_new_file((base + ".key").c_str(), "r")) {
        credentials.key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
        BIO_free(in);
    }
    if (!credentials.certificate || !credentials.key) {
        X509_free(credentials.certificate);
        EVP_PKEY_free(credentials.key);
        throw std::runtime_error("loopback HTTPS server: certificate " + name + " not loaded");
    }
    loaded->emplace(name, credentials);
    return credentials;
}

// Calls f(descriptor) for every IPv4 socket of this process that is bound
// to 127.0.0.1:port and not listening: the server side of each connection
// accepted there (clients' sockets have ports of their own). Reads the
// descriptor table without allocating.
template <typename F>
void forEachConnectionOnPort(int port, F f) {
    const int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    alignas(8) char buffer[4096];
    for (;;) {
        const long length = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (length <= 0) break;
        for (long offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            char* end = nullptr;
            const long descriptor = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || descriptor == directory) continue;
            const int fd = static_cast<int>(descriptor);
            sockaddr_in address{};
            socklen_t size = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || size != sizeof address ||
                address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
                address.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
                continue;
            }
            int listening = 1;
            socklen_t flagSize = sizeof listening;
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && !listening) f(fd);
        }
    }
    ::close(directory);
}

}  // namespace

// A thread per connection, joined at shutdown: no pool to run dry while
// handlers hold their answers, and each thread knows its server.
class LoopbackHTTPSServer::ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(LoopbackHTTPSServer* server) : server_(server) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> serve) override {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->ended->load()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        ++server_->accepted_;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([serve = std::move(serve), ended, server = server_] {
                                servedServer = server;
                                serve();
                                ended->store(true);
                            }),
                            ended});
    }

    void shutdown() override {
        std::list<Connection> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& connection : threads) connection.thread.join();
    }

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    LoopbackHTTPSServer* server_;
    std::mutex mutex_;
    std::list<Connection> threads_;
};

std::string LoopbackHTTPSServer::certificateDirectory() { return NVK_TEST_CERTIFICATE_DIR; }

LoopbackHTTPSServer::LoopbackHTTPSServer(const Routes& routes, const std::string& certificate)
    : server_(std::make_unique<httplib::SSLServer>(credentialsFor(certificate).certificate,
                                                   credentialsFor(certificate).key)) {
    auto& server = static_cast<httplib::SSLServer&>(*server_);
    if (!server.is_valid()) throw std::runtime_error("loopback HTTPS server: certificate " + certificate + " not loaded");
    for (X509* extra : credentialsFor(certificate).chain) SSL_CTX_add1_chain_cert(server.ssl_context(), extra);
    server.new_task_queue = [this] { return new ConnectionThreads(this); };
    // The library gives up on a socket that stays unwritable for 5 s; a
    // loaded machine running sanitized clients can stall that long, and the
    // tests' own time limits are what should decide.
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
    routes(server);
    // Called for each socket tried; the last one is bound and listens.
    server.set_socket_options([this](int socket) {
        httplib::default_socket_options(socket);
        if (listener_ >= 0) ::close(listener_);
        listener_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    });
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0 || listener_ < 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("loopback HTTPS server: cannot bind");
    }
    // Listening from here on: connections wait in the socket's backlog
    // until the thread accepts them.
    thread_ = std::thread([this] { listen(); });
}

LoopbackHTTPSServer::~LoopbackHTTPSServer() {
    if (servedServer == this) {
        std::fprintf(stderr, "loopback HTTPS server on port %d destroyed by one of its own handlers\n", port_);
        std::abort();
    }
    stop();
    ::close(listener_);
}

void LoopbackHTTPSServer::listen() {
    server_->listen_after_bind();
    {
        std::lock_guard lock(mutex_);
        listenerEnded_ = true;
    }
    changed_.notify_all();
}

void LoopbackHTTPSServer::stop() {
    // An accept() waiting on the socket, or one about to start, fails at
    // once; the listening thread then closes its own descriptor.
    ::shutdown(listener_, SHUT_RDWR);
    // Cut before waking the handlers, so that none of them answers.
    cutConnections();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A handler cannot wait for its own connection to end.
    if (servedServer == this) return;

    std::lock_guard driving(stopMutex_);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return listenerEnded_; })) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "loopback HTTPS server on port %d: a handler ignored stop() for 30 s\n", port_);
            std::abort();
        }
        // Connections accepted while the listener was being shut down.
        lock.unlock();
        cutConnections();
        lock.lock();
    }
    lock.unlock();
    if (thread_.joinable()) thread_.join();
}

bool LoopbackHTTPSServer::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void LoopbackHTTPSServer::cutConnections() const {
    // Nothing to look for before the first connection is accepted.
    if (accepted_.load() == 0) return;
    forEachConnectionOnPort(port_, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
}

std::string LoopbackHTTPSServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHTTPSServer::url(const std::string& path) const { return "https://" + host() + path; }

bool LoopbackHTTPSServer::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    bool isReady = false;
    changed_.wait_for(lock, timeout, [&] {
        if (stopping_) return true;
        isReady = ready();
        return isReady;
    });
    return isReady;
}

void LoopbackHTTPSServer::sleepUnlessStopped(std::chrono::milliseconds delay) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackHTTPSServer::wake() const {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace nvk::test
