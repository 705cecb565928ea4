/*
 * Plays the server side of web-socket connections over TLS, following scripts. One thread accepts
 * connections and gives each a record, a socket entry and its own thread, which performs the TLS
 * handshake and the HTTP upgrade and then acts out its script. Records, sockets, threads and the
 * stopping flag are shared under one mutex, and a condition variable wakes waiting tests after a
 * record changes. Stopping raises the flag, shuts the sockets down to release blocked calls, and
 * joins the accepting thread before the connection threads, since only it adds new ones.
 */
#include "WebSocketTestServer.h"

#include "LoopbackHTTPSServer.h"
#include "WebSocketFraming.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace nvk::test {

namespace ws = detail::websocket;

namespace {

// One accepted connection's TLS session, read and written blocking.
class TLSConnection {
public:
    // Performs the handshake here, blocking on the peer. If it fails, ok_ stays false and later
    // reads and writes return at once.
    TLSConnection(SSL_CTX* context, int socket) : ssl_(SSL_new(context)) {
        SSL_set_fd(ssl_, socket);
        ok_ = SSL_accept(ssl_) == 1;
    }
    // Leaves the socket open, because SSL_set_fd does not take ownership of it; State closes it.
    ~TLSConnection() { SSL_free(ssl_); }
    TLSConnection(const TLSConnection&) = delete;
    TLSConnection& operator=(const TLSConnection&) = delete;

    bool ok() const { return ok_; }
    // Sends all of bytes or fails. A failure is remembered in ok_, so callers may write several
    // times and check once; empty input sends nothing.
    bool write(std::string_view bytes) {
        while (ok_ && !bytes.empty()) {
            const int written = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            if (written <= 0) ok_ = false;
            else bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return ok_;
    }
    // Appends what arrives to into; false once the connection has ended.
    bool read(std::string& into) {
        std::array<char, 16 * 1024> piece{};
        const int got = ok_ ? SSL_read(ssl_, piece.data(), static_cast<int>(piece.size())) : 0;
        // An orderly close and an error both end the connection for good, for writes as well.
        if (got <= 0) return ok_ = false;
        into.append(piece.data(), static_cast<std::size_t>(got));
        return true;
    }

private:
    SSL* ssl_;
    bool ok_ = false;
};

std::string statusText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Error";
    }
}

}  // namespace

struct WebSocketTestServer::State {
    // Filled before the accepting thread starts and not changed afterwards, so connection threads
    // read it without the lock.
    std::vector<WebSocketScript> scripts;
    SSL_CTX* context = nullptr;
    int listener = -1;
    std::thread listenerThread;

    // Guards stopping, records, sockets and threads.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<WebSocketConnectionRecord> records;
    // Open until the end, so shutting one down never hits a reused number.
    std::vector<int> sockets;
    std::vector<std::thread> threads;

    // Runs once stop() has joined the threads, or after a failed construction that started none.
    // In the latter case listener may still be -1 and context null, which SSL_CTX_free ignores.
    ~State() {
        for (const int socket : sockets) ::close(socket);
        if (listener >= 0) ::close(listener);
        SSL_CTX_free(context);
    }

    // Takes an index because records grows, and so may move, as connections arrive. The change
    // runs under the mutex and must not lock it again.
    void update(std::size_t index, const std::function<void(WebSocketConnectionRecord&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(records[index]);
        }
        changed.notify_all();
    }

    void accept() {
        for (;;) {
            const int socket = ::accept(listener, nullptr, nullptr);
            // Taken before stopping is read, so a connection that arrives during stop() is either
            // already in sockets when those are shut down or is closed here.
            std::lock_guard lock(mutex);
            if (socket < 0 || stopping) {
                if (socket >= 0) ::close(socket);
                return;
            }
            const std::size_t index = records.size();
            records.emplace_back();
            sockets.push_back(socket);
            // Connections past the last script repeat it: with two scripts, connection 5 runs
            // scripts[1].
            if (scripts[std::min(index, scripts.size() - 1)].pingFlood > 0) {
                const int small = 64 * 1024;
                ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            // Started with the mutex held, so the thread is in the list before stop() can take the
            // list over.
            threads.emplace_back([this, index, socket] {
                // A write to a peer that has gone fails instead of raising
                // SIGPIPE in the test process; a blocked signal raised by this
                // thread stays pending on it and ends with it.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                serve(index, socket);
                // Reached from each return in serve, after its other record changes, so a test
                // that sees ended reads a finished record.
                update(index, [](auto& record) { record.ended = true; });
            });
        }
    }

    // Plays one connection from the handshake to its end. Where the script cuts the connection the
    // socket is shut down explicitly, because returning only frees the TLS session.
    void serve(std::size_t index, int socket) {
        const auto& script = scripts[std::min(index, scripts.size() - 1)];
        TLSConnection connection(context, socket);
        std::string bytes;
        // Reading goes on until the head is complete. A failed read also ends the loop and may
        // leave length at npos, so ok() is checked before length is used.
        std::size_t length = std::string::npos;
        while (connection.ok() && (length = ws::headLength(bytes)) == std::string::npos) connection.read(bytes);
        if (!connection.ok()) return;
        const auto request = ws::parseHead(std::string_view(bytes).substr(0, length));
        if (!request) return;
        // Bytes that arrived behind the head belong to the frame stream and are fed to the reader
        // later.
        bytes.erase(0, length);
        update(index, [&](auto& record) {
            const auto space = request->startLine.find(' ');
            // Takes what lies between the first and last space: in "GET /chat?x=1 HTTP/1.1" these
            // are at 3 and 13, which gives the 9 characters from 4 on.
            record.target = request->startLine.substr(space + 1, request->startLine.rfind(' ') - space - 1);
            record.headers = request->fields;
        });
        const auto accepted = ws::upgradeResponse(*request);
        if (script.endlessHead) {
            // Counts filler lines written in full, not the status line. A failed write means the
            // client has gone and ends the loop.
            std::size_t sent = 0;
            const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
            if (connection.write("HTTP/1.1 101 Switching Protocols\r\n")) {
                while (sent < (std::size_t{64} << 20) && connection.write(line)) sent += line.size();
            }
            update(index, [&](auto& record) { record.headBytesSent = sent; });
            return;
        }
        if (script.upgradeStatus != 101 || !accepted) {
            // A script that would accept still answers 400 when the request is not a valid
            // upgrade.
            const int status = script.upgradeStatus != 101 ? script.upgradeStatus : 400;
            connection.write("HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                             "\r\nContent-Length: 7\r\nConnection: close\r\n\r\nrefused");
            return;
        }
        connection.write(*accepted);
        for (const auto& message : script.onOpen) connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::text, message));
        if (!script.rawAfterOpen.empty()) connection.write(script.rawAfterOpen);
        for (int i = 0; i < script.pingFlood && connection.ok(); ++i) {
            connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::ping, floodPingPayload(i)));
        }

        ws::FrameReader reader(ws::Role::server, 64 * 1024 * 1024);
        // Fed first, or frames that came in together with the head would be lost.
        reader.feed(bytes);
        bool closeSent = false;
        int received = 0;
        if (script.closeAfterOpen) {
            // Goes on to the read loop instead of returning, so that the client's answering close
            // is received and recorded.
            connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::close, ws::closePayload(*script.closeAfterOpen, {})));
            closeSent = true;
        } else if (script.dropAfterOpen) {
            ::shutdown(socket, SHUT_RDWR);
            return;
        } else if (!script.reads) {
            // Keeps the connection up without reading until stop() raises the flag. The wait
            // releases the mutex, so other connections carry on.
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stopping; });
            return;
        }
        using Kind = ws::FrameReader::Event::Kind;
        for (;;) {
            auto event = reader.next();
            if (event.kind == Kind::needMore) {
                std::string piece;
                // Fails when the client has gone or when stop() has shut the socket down.
                if (!connection.read(piece)) return;
                reader.feed(piece);
                continue;
            }
            switch (event.kind) {
                case Kind::text:
                case Kind::binary:
                    // Messages already under way when the server sent its close are drained, but
                    // neither recorded nor answered.
                    if (closeSent) break;
                    update(index, [&](auto& record) { record.messages.push_back(event.payload); });
                    // The message that reaches the limit is recorded but gets no reply: with a
                    // limit of 2, the second one cuts the connection.
                    if (script.dropAfterReceiving && ++received >= *script.dropAfterReceiving) {
                        ::shutdown(socket, SHUT_RDWR);
                        return;
                    }
                    if (script.replies) {
                        // Called without the mutex on this connection's thread, so a reply may
                        // call connections(); stop() would wait for this very thread.
                        for (const auto& reply : script.replies(event.payload)) {
                            connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::text, reply));
                        }
                    }
                    break;
                case Kind::ping:
                    // Counted before the pong goes out, so a client that has received the pong
                    // finds its ping recorded.
                    update(index, [](auto& record) { ++record.pings; });
                    connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::pong, event.payload));
                    break;
                case Kind::close:
                    update(index, [&](auto& record) { record.closeCode = event.closeCode; });
                    // Only a close that the client began needs an answer. Its code is echoed, 4000
                    // for 4000, except that 1005 means no code was sent and is answered with an
                    // empty payload.
                    if (!closeSent) {
                        connection.write(ws::encodeFrame(ws::Role::server, ws::Opcode::close,
                                                         event.closeCode == 1005 ? std::string()
                                                                                 : ws::closePayload(event.closeCode, {})));
                    }
                    // The server ends the connection after the close handshake.
                    ::shutdown(socket, SHUT_RDWR);
                    return;
                case Kind::pong:
                    update(index, [&](auto& record) {
                        ++record.pongs;
                        record.lastPong = event.payload;
                    });
                    break;
                // A protocol error or an oversized message ends the script without a close frame.
                default:
                    return;
            }
        }
    }
};

WebSocketTestServer::WebSocketTestServer(std::vector<WebSocketScript> scripts, const std::string& certificate)
    : state_(std::make_shared<State>()) {
    state_->scripts = std::move(scripts);
    // At least one script must exist, or scripts.size() - 1 would wrap around when a connection
    // picks its script.
    if (state_->scripts.empty()) state_->scripts.emplace_back();
    const std::string base = LoopbackHTTPSServer::certificateDirectory() + "/" + certificate;
    state_->context = SSL_CTX_new(TLS_server_method());
    if (!state_->context || SSL_CTX_use_certificate_chain_file(state_->context, (base + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(state_->context, (base + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
        // A throw here skips the server's destructor, but state_ is already built and its own
        // destructor releases the context and the listener.
        throw std::runtime_error("The web-socket test server has no certificate");
    }
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(state_->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Once listen has succeeded, clients can connect even before the thread calls accept. The port
    // was bound as zero, so getsockname has to supply the real one.
    if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listener, 16) != 0 ||
        ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("The web-socket test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when all that accept() reads is in place. A plain pointer is enough, because
    // stop() joins the thread before state_ is released.
    state_->listenerThread = std::thread([state = state_.get()] { state->accept(); });
}

WebSocketTestServer::~WebSocketTestServer() { stop(); }

void WebSocketTestServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        // A later call finds the flag raised and the accepting thread joined, and has nothing left
        // to do.
        if (state_->stopping && !state_->listenerThread.joinable()) return;
        state_->stopping = true;
        ::shutdown(state_->listener, SHUT_RDWR);
        // Shut down rather than closed: this releases threads blocked in a read or write, while
        // the descriptors they still use stay valid.
        for (const int socket : state_->sockets) ::shutdown(socket, SHUT_RDWR);
    }
    state_->changed.notify_all();
    // Joined without the mutex, which accept() needs in order to see the flag and return.
    if (state_->listenerThread.joinable()) state_->listenerThread.join();
    {
        std::lock_guard lock(state_->mutex);
        // The accepting thread has ended, so no further thread can be added behind this swap.
        threads.swap(state_->threads);
    }
    // The mutex is free again by now, since each thread takes it for its last update.
    for (auto& thread : threads) thread.join();
}

std::string floodPingPayload(int i) {
    auto payload = std::to_string(i);
    // Ping 7 carries "7" and 124 dots, so a pong's payload tells which ping it answers.
    payload.resize(125, '.');
    return payload;
}

std::string WebSocketTestServer::url(const std::string& path) const {
    return "wss://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<WebSocketConnectionRecord> WebSocketTestServer::connections() const {
    std::lock_guard lock(state_->mutex);
    // The copy is made under the lock, so the caller gets a consistent snapshot that later changes
    // do not touch.
    return state_->records;
}

bool WebSocketTestServer::waitUntil(const std::function<bool(const std::vector<WebSocketConnectionRecord>&)>& ready,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // ready runs with the mutex held, so it must use the records it is given; calling
    // connections() from it would deadlock. It is tested before the first wait and once more at
    // the timeout.
    return state_->changed.wait_for(lock, timeout, [&] { return ready(state_->records); });
}

}  // namespace nvk::test
