// The web-socket task: the hand-written framing of WebSocketFraming.h over
// an Asio SSL stream on the task's own I/O thread. Asio stays in this file:
// the public header knows none of it. Every Asio type names the
// io_context's executor, so no type-erased executor is instantiated.

#include "nvk/URLSessionWebSocketTask.h"

#include "ExtraCertificateAuthorities.h"
#include "WebSocketFraming.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/ContainedCall.h"
#include "nvk/ServerTrustEvaluation.h"
#include "nvk/URLError.h"

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <openssl/ssl.h>

#include <array>
#include <deque>
#include <mutex>
#include <thread>

namespace nvk {

namespace net = asio;
namespace ws = detail::websocket;
using tcp = asio::ip::tcp;

URLSessionWebSocketDelegate::~URLSessionWebSocketDelegate() = default;
void URLSessionWebSocketDelegate::didOpen(URLSessionWebSocketTask&, const std::optional<std::string>&) {}
void URLSessionWebSocketDelegate::didClose(URLSessionWebSocketTask&, std::int64_t,
                                           const std::optional<std::vector<std::uint8_t>>&) {}
void URLSessionWebSocketDelegate::didComplete(URLSessionWebSocketTask&, const ErrorPtr&) {}
AuthChallengeAnswer URLSessionWebSocketDelegate::didReceiveChallenge(URLSessionWebSocketTask&,
                                                                     const URLAuthenticationChallenge&) {
    return {};
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using IOExecutor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, IOExecutor>;
using Resolver = net::ip::basic_resolver<tcp, IOExecutor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, IOExecutor>;
using TLSStream = net::ssl::stream<Socket>;

constexpr std::size_t kReadPiece = 64 * 1024;
// The upgrade response's head; a server's is a few hundred bytes.
constexpr std::size_t kMaximumHead = 64 * 1024;
// How long a peer has to answer our close frame.
constexpr auto kCloseLinger = std::chrono::seconds(5);
// What may wait to be sent: a peer that reads nothing must not make the
// queue grow without bound. Pongs and the close frame are not counted (at
// most one of each waits).
constexpr std::size_t kMaximumQueuedFrames = 256;
constexpr std::size_t kMaximumQueuedBytes = 16 * 1024 * 1024;
// Received messages nobody has taken yet: above this the socket is not
// read until the consumer catches up, so a flood waits in the peer's
// buffers rather than in ours.
constexpr std::size_t kMaximumReceivedMessages = 1024;
constexpr std::size_t kMaximumReceivedBytes = 4 * 1024 * 1024;

ErrorPtr urlError(URLError::Code code, const URL& url, std::string description = {}) {
    return std::make_shared<URLError>(code, std::move(description),
                                      ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}});
}

bool isFieldText(std::string_view text) {
    return !text.empty() && text.find_first_of(std::string_view("\r\n\0:", 4)) == std::string_view::npos;
}

}  // namespace

struct URLSessionWebSocketTask::Impl {
    // One outgoing frame: a message, a ping, a pong or the close.
    struct Outgoing {
        enum class Kind { message, ping, pong, close } kind = Kind::message;
        std::string frame{};
        std::optional<CheckedContinuation<void>> sent{};
    };

    Impl(URLRequest req, const URLSessionConfiguration& configuration,
         std::shared_ptr<URLSessionWebSocketDelegate> del)
        : request(std::move(req)),
          delegate(std::move(del)),
          authorities(detail::ExtraCertificateAuthorities::load(configuration.extraCertificateAuthorityFile)),
          defaultTimeout(configuration.timeoutIntervalForRequest) {}

    URLRequest request;
    std::shared_ptr<URLSessionWebSocketDelegate> delegate;
    std::shared_ptr<const detail::ExtraCertificateAuthorities> authorities;
    double defaultTimeout;
    URLSessionWebSocketTask* owner = nullptr;

    net::io_context io{1};
    std::optional<net::executor_work_guard<IOExecutor>> work{io.get_executor()};
    std::thread thread;
    net::ssl::context ssl{net::ssl::context::tls_client};
    std::unique_ptr<ServerTrustEvaluation> trust;
    Resolver resolver{io.get_executor()};
    Timer timer{io.get_executor()};
    std::unique_ptr<TLSStream> socket;
    std::array<char, kReadPiece> readPiece{};
    std::string head;
    std::string key;
    ws::FrameReader reader{ws::Role::client, 1024 * 1024};
    std::string host;
    int port = 443;

    // On the I/O thread only.
    std::deque<Outgoing> outgoing;
    // Bytes of the counted frames in outgoing (messages and pings).
    std::size_t queuedBytes = 0;
    std::size_t queuedFrames = 0;
    bool writing = false;
    // Reading waits for the consumer to take received messages.
    bool readingPaused = false;
    bool open = false;
    // Our close frame has gone out (or is going): what arrives now only
    // ends the connection.
    bool closeSent = false;
    bool tearingDown = false;
    // The delegate's server-trust decision threw (the handshake thread).
    bool trustDecisionThrew = false;

    mutable std::mutex mutex;
    bool resumed = false;
    bool completed = false;
    ErrorPtr failure;
    std::size_t maximumMessageSize = 1024 * 1024;
    std::deque<Message> received;
    std::size_t receivedBytes = 0;
    std::deque<CheckedContinuation<Message>> receivers;
    std::deque<std::function<void(ErrorPtr)>> pongHandlers;
    std::int64_t closeCode = URLSessionWebSocketTask::CloseCode::invalid;
    std::optional<Bytes> closeReason;

    // ---- the connection, on the I/O thread ------------------------------

    void start() {
        const URL& url = request.url;
        if (url.scheme() != "wss" || !url.host() || url.host()->empty()) {
            complete(urlError(URLError::Code::unsupportedURL, url, "Only wss URLs are opened"), true);
            return;
        }
        for (const auto& [name, value] : request.httpHeaderFields) {
            if (!isFieldText(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                complete(urlError(URLError::Code::badURL, url, "Invalid header field"), true);
                return;
            }
        }
        host = *url.host();
        port = url.port().value_or(443);
        ssl.set_verify_mode(net::ssl::verify_peer);
        if (authorities) {
            authorities->installInto(ssl.native_handle());
        } else {
            detail::ExtraCertificateAuthorities::installSystemStoreInto(ssl.native_handle());
        }
        trust = std::make_unique<ServerTrustEvaluation>(
            [this] { return std::make_pair(host, port); },
            [this](const URLAuthenticationChallenge& challenge) -> AuthChallengeAnswer {
                // Inside OpenSSL's handshake: a delegate that throws refuses
                // the server, and the task fails with why.
                try {
                    return delegate ? delegate->didReceiveChallenge(*owner, challenge) : AuthChallengeAnswer{};
                } catch (...) {
                    reportEscapedException();
                    trustDecisionThrew = true;
                    return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
                }
            });
        trust->installInto(ssl.native_handle());
        socket = std::make_unique<TLSStream>(io.get_executor(), ssl);
        {
            std::lock_guard lock(mutex);
            reader.setMaximumMessageSize(maximumMessageSize);
        }
        // One time-out covers the lookup, the connection, TLS and the upgrade.
        const double seconds = request.timeoutInterval.value_or(defaultTimeout > 0 ? defaultTimeout : 60);
        timer.expires_after(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
        timer.async_wait([this](std::error_code error) {
            if (error || open) return;
            complete(urlError(URLError::Code::timedOut, request.url, "The connection timed out"), true);
        });
        resolver.async_resolve(host, std::to_string(port), [this](std::error_code error, Resolver::results_type found) {
            if (error) return fail(URLError::Code::cannotFindHost, error);
            net::async_connect(socket->next_layer(), found, [this](std::error_code connectError, const tcp::endpoint&) {
                if (connectError) return fail(URLError::Code::cannotConnectToHost, connectError);
                // The server name (SNI): what SSL_set_tlsext_host_name expands to.
                SSL_ctrl(socket->native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         const_cast<char*>(host.c_str()));
                socket->async_handshake(net::ssl::stream_base::client, [this](std::error_code tlsError) {
                    if (isCompleted()) return;
                    if (tlsError) {
                        if (trustDecisionThrew) {
                            return complete(urlError(URLError::Code::unknown, request.url,
                                                     "The delegate's server-trust decision threw an exception"),
                                            true);
                        }
                        if (trust->wasRefused()) return complete(urlError(URLError::Code::cancelled, request.url), true);
                        return fail(URLError::Code::secureConnectionFailed, tlsError);
                    }
                    upgrade();
                });
            });
        });
    }

    void upgrade() {
        std::string target = request.url.percentEncodedPath().empty() ? "/" : request.url.percentEncodedPath();
        if (request.url.query()) target += "?" + *request.url.query();
        const std::string hostField = port == 443 ? host : host + ":" + std::to_string(port);
        key = ws::makeKey();
        std::vector<std::pair<std::string, std::string>> fields(request.httpHeaderFields.begin(),
                                                                request.httpHeaderFields.end());
        auto upgradeRequest = std::make_shared<std::string>(ws::upgradeRequest(hostField, target, fields, key));
        net::async_write(*socket, net::buffer(*upgradeRequest), [this, upgradeRequest](std::error_code error, std::size_t) {
            if (isCompleted()) return;
            if (error) return fail(URLError::Code::networkConnectionLost, error);
            readHead();
        });
    }

    void readHead() {
        socket->async_read_some(net::buffer(readPiece), [this](std::error_code error, std::size_t size) {
            if (isCompleted()) return;
            if (error) return fail(URLError::Code::badServerResponse, error);
            head.append(readPiece.data(), size);
            const std::size_t length = ws::headLength(head);
            if (length == std::string::npos) {
                if (head.size() > kMaximumHead) {
                    return complete(urlError(URLError::Code::badServerResponse, request.url, "The upgrade response is too long"),
                                    true);
                }
                return readHead();
            }
            const auto response = ws::parseHead(std::string_view(head).substr(0, length));
            if (!response || !ws::isUpgradeAccepted(*response, key)) {
                return complete(urlError(URLError::Code::badServerResponse, request.url, "The server refused the upgrade"),
                                true);
            }
            // Frames the server sent right behind its answer.
            reader.feed(std::string_view(head).substr(length));
            head.clear();
            head.shrink_to_fit();
            open = true;
            timer.cancel();
            if (delegate && !callOut([&] { delegate->didOpen(*owner, std::nullopt); })) {
                return failWithClose(1011, urlError(URLError::Code::unknown, request.url,
                                                    "The delegate threw an exception when the connection opened"));
            }
            if (handleIncoming()) read();
            writeNext();
        });
    }

    void read() {
        socket->async_read_some(net::buffer(readPiece), [this](std::error_code error, std::size_t size) {
            if (error) {
                if (closeSent) return closeSocket();
                return fail(URLError::Code::networkConnectionLost, error);
            }
            reader.feed(std::string_view(readPiece.data(), size));
            if (handleIncoming()) readUnlessFull();
        });
    }

    bool receivedIsFull() const {
        std::lock_guard lock(mutex);
        return received.size() >= kMaximumReceivedMessages || receivedBytes >= kMaximumReceivedBytes;
    }

    void readUnlessFull() {
        if (receivedIsFull()) {
            readingPaused = true;
            return;
        }
        read();
    }

    // After the consumer took a message: reading goes on once there is room.
    void resumeReadingIfRoom() {
        if (!readingPaused || !open || closeSent || isCompleted() || receivedIsFull()) return;
        readingPaused = false;
        read();
    }

    // Only the latest ping needs an answer (RFC 6455, 5.5.3): a pong that
    // still waits to go out takes the new payload instead of a second pong
    // joining the queue.
    void answerPing(const std::string& payload) {
        auto frame = ws::encodeFrame(ws::Role::client, ws::Opcode::pong, payload);
        for (std::size_t i = writing ? 1 : 0; i < outgoing.size(); ++i) {
            if (outgoing[i].kind == Outgoing::Kind::pong) {
                outgoing[i].frame = std::move(frame);
                return;
            }
        }
        enqueueFrame(Outgoing::Kind::pong, std::move(frame));
    }

    // What the bytes read so far complete; false once the connection ends.
    bool handleIncoming() {
        using Kind = ws::FrameReader::Event::Kind;
        for (;;) {
            auto event = reader.next();
            switch (event.kind) {
                case Kind::needMore:
                    return true;
                case Kind::text:
                    if (!closeSent) deliver(Message::string(std::move(event.payload)));
                    break;
                case Kind::binary:
                    if (!closeSent) deliver(Message::data(Bytes(event.payload.begin(), event.payload.end())));
                    break;
                case Kind::ping:
                    if (!closeSent) answerPing(event.payload);
                    break;
                case Kind::pong:
                    pongArrived();
                    break;
                case Kind::close:
                    closedByPeer(event.closeCode, std::move(event.payload));
                    return false;
                case Kind::protocolError:
                    failWithClose(1002,
                                  urlError(URLError::Code::networkConnectionLost, request.url, "The server broke the protocol"));
                    return false;
                case Kind::tooBig:
                    failWithClose(1009,
                                  urlError(URLError::Code::dataLengthExceedsMaximum, request.url,
                                           "A message is larger than the maximum message size"));
                    return false;
            }
        }
    }

    void closedByPeer(std::uint16_t code, std::string reason) {
        if (closeSent) return closeSocket();
        {
            std::lock_guard lock(mutex);
            closeCode = code;
            if (!reason.empty()) closeReason = Bytes(reason.begin(), reason.end());
        }
        // The close frame is answered with its code; the server then ends
        // the connection.
        sendClose(code == 1005 ? std::string() : ws::closePayload(code, {}));
        if (delegate && !tearingDown) callOut([&] { delegate->didClose(*owner, code, closeReasonCopy()); });
        complete(urlError(URLError::Code::networkConnectionLost, request.url, "The server closed the connection"), true);
    }

    // A failed connection tells the server why before it ends.
    void failWithClose(std::uint16_t code, ErrorPtr error) {
        if (!closeSent) sendClose(ws::closePayload(code, {}));
        complete(std::move(error), true);
    }

    // Queues the close frame; the socket stays open until it is written.
    void sendClose(std::string payload) {
        closeSent = true;
        enqueueFrame(Outgoing::Kind::close, ws::encodeFrame(ws::Role::client, ws::Opcode::close, payload));
    }

    void enqueueFrame(Outgoing::Kind kind, std::string frame) {
        Outgoing operation;
        operation.kind = kind;
        operation.frame = std::move(frame);
        outgoing.push_back(std::move(operation));
        writeNext();
    }

    void writeNext() {
        if (!open || writing || outgoing.empty() || !socket) return;
        writing = true;
        net::async_write(*socket, net::buffer(outgoing.front().frame), [this](std::error_code error, std::size_t) {
            writing = false;
            if (outgoing.empty()) return;
            auto finished = std::move(outgoing.front());
            outgoing.pop_front();
            uncount(finished);
            if (finished.sent) {
                if (error) {
                    finished.sent->resumeThrowing(urlError(URLError::Code::networkConnectionLost, request.url, error.message()));
                } else {
                    finished.sent->resume();
                }
            }
            if (finished.kind == Outgoing::Kind::close) return lingerAfterClose(error);
            if (error) return fail(URLError::Code::networkConnectionLost, error);
            writeNext();
        });
    }

    // Our close frame is out: the peer answers it and ends the connection,
    // or is cut off after a little while.
    void lingerAfterClose(std::error_code error) {
        if (error) return closeSocket();
        timer.expires_after(kCloseLinger);
        timer.async_wait([this](std::error_code timerError) {
            if (!timerError) closeSocket();
        });
    }

    static bool isCounted(const Outgoing& operation) {
        return operation.kind == Outgoing::Kind::message || operation.kind == Outgoing::Kind::ping;
    }
    void uncount(const Outgoing& operation) {
        if (!isCounted(operation)) return;
        queuedFrames -= 1;
        queuedBytes -= operation.frame.size();
    }

    // A message or ping; refused with resourceUnavailable when the queue
    // is full (the peer is not reading what was sent).
    void enqueue(Outgoing operation) {
        if (failedAlready(operation)) return;
        if (queuedFrames >= kMaximumQueuedFrames || operation.frame.size() > kMaximumQueuedBytes - queuedBytes) {
            if (operation.sent) {
                operation.sent->resumeThrowing(urlError(URLError::Code::resourceUnavailable, request.url,
                                                        "Too much waits to be sent: the server is not reading"));
            }
            if (operation.kind == Outgoing::Kind::ping) refusePing();
            return;
        }
        queuedFrames += 1;
        queuedBytes += operation.frame.size();
        outgoing.push_back(std::move(operation));
        writeNext();
    }

    bool failedAlready(Outgoing& operation) {
        ErrorPtr error;
        {
            std::lock_guard lock(mutex);
            error = failure;
        }
        if (!error) return false;
        if (operation.sent) operation.sent->resumeThrowing(error);
        return true;
    }

    void fail(URLError::Code code, std::error_code error) { complete(urlError(code, request.url, error.message()), true); }

    void closeSocket() {
        timer.cancel();
        if (!socket) return;
        std::error_code ignored;
        socket->next_layer().close(ignored);
    }

    // The one completion: every waiting receive, send and pong handler
    // fails with error; the socket is closed unless a close frame is on its
    // way out. A clean close (ours) tells the delegate no error.
    void complete(ErrorPtr error, bool tellDelegate, bool clean = false) {
        std::deque<CheckedContinuation<Message>> waiting;
        std::deque<std::function<void(ErrorPtr)>> pongs;
        {
            std::lock_guard lock(mutex);
            if (completed) return;
            completed = true;
            failure = error;
            waiting.swap(receivers);
            pongs.swap(pongHandlers);
        }
        // Only the frame being written and a close frame still go out.
        std::deque<Outgoing> kept;
        for (std::size_t i = 0; i < outgoing.size(); ++i) {
            auto& operation = outgoing[i];
            if (operation.sent && !(writing && i == 0)) {
                operation.sent->resumeThrowing(error);
                operation.sent.reset();
            }
            if ((writing && i == 0) || operation.kind == Outgoing::Kind::close) kept.push_back(std::move(operation));
        }
        outgoing.swap(kept);
        queuedFrames = 0;
        queuedBytes = 0;
        for (const auto& operation : outgoing) {
            if (isCounted(operation)) {
                queuedFrames += 1;
                queuedBytes += operation.frame.size();
            }
        }
        const bool closing = open && closeSent;
        if (!closing) {
            open = false;
            closeSocket();
        }
        resolver.cancel();
        for (auto& receiver : waiting) receiver.resumeThrowing(error);
        for (auto& handler : pongs) callOut([&] { handler(error); });
        if (delegate && tellDelegate && !tearingDown) {
            callOut([&] { delegate->didComplete(*owner, clean ? nullptr : error); });
        }
    }

    bool isCompleted() const {
        std::lock_guard lock(mutex);
        return completed;
    }

    // A call into the delegate or a caller's handler on the I/O thread:
    // what it throws is reported and goes no further (out of the thread it
    // would end the process). False when it threw.
    template <class F>
    static bool callOut(F&& call) noexcept {
        try {
            call();
            return true;
        } catch (...) {
            reportEscapedException();
            return false;
        }
    }

    void deliver(Message message) {
        std::optional<CheckedContinuation<Message>> receiver;
        {
            std::lock_guard lock(mutex);
            if (completed) return;
            if (receivers.empty()) {
                receivedBytes += messageSize(message);
                received.push_back(std::move(message));
                return;
            }
            receiver = std::move(receivers.front());
            receivers.pop_front();
        }
        receiver->resume(std::move(message));
    }

    static std::size_t messageSize(const Message& message) {
        if (const auto* text = message.text()) return text->size();
        return message.bytes()->size();
    }

    // A ping that was not queued: its pong handler (the last one added)
    // hears why at once.
    void refusePing() {
        std::function<void(ErrorPtr)> handler;
        {
            std::lock_guard lock(mutex);
            if (pongHandlers.empty()) return;
            handler = std::move(pongHandlers.back());
            pongHandlers.pop_back();
        }
        if (handler) {
            callOut([&] {
                handler(urlError(URLError::Code::resourceUnavailable, request.url,
                                 "Too much waits to be sent: the server is not reading"));
            });
        }
    }

    void pongArrived() {
        std::function<void(ErrorPtr)> handler;
        {
            std::lock_guard lock(mutex);
            if (pongHandlers.empty()) return;
            handler = std::move(pongHandlers.front());
            pongHandlers.pop_front();
        }
        callOut([&] { handler(nullptr); });
    }

    std::int64_t closeCodeValue() const {
        std::lock_guard lock(mutex);
        return closeCode;
    }
    std::optional<Bytes> closeReasonCopy() const {
        std::lock_guard lock(mutex);
        return closeReason;
    }

    // The owner is going: no delegate call from here on. Called by the
    // owner's destructor on any thread, the I/O thread included.
    void stop() {
        const bool onIOThread = thread.get_id() == std::this_thread::get_id();
        if (onIOThread) tearingDown = true;
        net::post(io, [this] {
            tearingDown = true;
            complete(urlError(URLError::Code::cancelled, request.url), false);
            closeSocket();
            work.reset();
            // Handlers still pending end with the thread, never run.
            io.stop();
        });
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }
};

std::shared_ptr<URLSessionWebSocketTask> URLSessionWebSocketTask::make(
    URLRequest request, const URLSessionConfiguration& configuration,
    std::shared_ptr<URLSessionWebSocketDelegate> delegate) {
    auto impl = std::make_shared<Impl>(std::move(request), configuration, std::move(delegate));
    std::shared_ptr<URLSessionWebSocketTask> task(new URLSessionWebSocketTask(impl));
    impl->owner = task.get();
    // The thread holds the state, so that a last owner let go on it (in a
    // delegate call) leaves the state to the thread's end.
    impl->thread = std::thread([impl] { impl->io.run(); });
    return task;
}

URLSessionWebSocketTask::~URLSessionWebSocketTask() { impl_->stop(); }

const URLRequest& URLSessionWebSocketTask::originalRequest() const { return impl_->request; }

void URLSessionWebSocketTask::resume() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->resumed || impl_->completed) return;
        impl_->resumed = true;
    }
    net::post(impl_->io, [impl = impl_.get()] { impl->start(); });
}

void URLSessionWebSocketTask::cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason) {
    net::post(impl_->io, [impl = impl_.get(), closeCode, reason = std::move(reason)]() mutable {
        if (!impl->open || impl->isCompleted()) {
            impl->complete(urlError(URLError::Code::cancelled, impl->request.url), true);
            return;
        }
        {
            std::lock_guard lock(impl->mutex);
            impl->closeCode = closeCode;
            impl->closeReason = reason;
        }
        // A code a close frame may not carry goes out as a close without one.
        const bool carriesCode = closeCode >= 0 && closeCode <= 0xFFFF &&
                                 ws::isValidCloseCode(static_cast<std::uint16_t>(closeCode));
        const std::string text = reason ? std::string(reason->begin(), reason->end()) : std::string();
        impl->sendClose(carriesCode ? ws::closePayload(static_cast<std::uint16_t>(closeCode), text) : std::string());
        // Cancelled at once: the close frame goes out behind it.
        impl->complete(urlError(URLError::Code::cancelled, impl->request.url), true, true);
    });
}

void URLSessionWebSocketTask::setMaximumMessageSize(std::size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->maximumMessageSize = bytes;
}

std::size_t URLSessionWebSocketTask::maximumMessageSize() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maximumMessageSize;
}

Async<URLSessionWebSocketTask::Message> URLSessionWebSocketTask::receive() {
    auto* impl = impl_.get();
    co_return co_await withCheckedThrowingContinuation<Message>([impl](CheckedContinuation<Message> continuation) {
        std::optional<Message> ready;
        ErrorPtr error;
        {
            std::lock_guard lock(impl->mutex);
            if (!impl->received.empty()) {
                ready = std::move(impl->received.front());
                impl->received.pop_front();
                impl->receivedBytes -= Impl::messageSize(*ready);
                net::post(impl->io, [impl] { impl->resumeReadingIfRoom(); });
            } else if (impl->failure) {
                error = impl->failure;
            } else {
                impl->receivers.push_back(continuation);
                return;
            }
        }
        if (ready) {
            continuation.resume(std::move(*ready));
        } else {
            continuation.resumeThrowing(error);
        }
    });
}

Async<void> URLSessionWebSocketTask::send(Message message) {
    auto* impl = impl_.get();
    if (auto failed = error()) failed->raise();
    co_await withCheckedThrowingContinuation<void>([impl, &message](CheckedContinuation<void> continuation) {
        net::post(impl->io, [impl, message = std::move(message), continuation]() mutable {
            Impl::Outgoing operation;
            if (const auto* text = message.text()) {
                operation.frame = ws::encodeFrame(ws::Role::client, ws::Opcode::text, *text);
            } else {
                const auto& bytes = *message.bytes();
                operation.frame = ws::encodeFrame(
                    ws::Role::client, ws::Opcode::binary,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
            operation.sent = continuation;
            impl->enqueue(std::move(operation));
        });
    });
}

void URLSessionWebSocketTask::sendPing(std::function<void(ErrorPtr)> pongReceiveHandler) {
    ErrorPtr error;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->failure) {
            error = impl_->failure;
        } else {
            impl_->pongHandlers.push_back(std::move(pongReceiveHandler));
        }
    }
    if (error) {
        if (pongReceiveHandler) pongReceiveHandler(error);
        return;
    }
    net::post(impl_->io, [impl = impl_.get()] {
        Impl::Outgoing ping;
        ping.kind = Impl::Outgoing::Kind::ping;
        ping.frame = ws::encodeFrame(ws::Role::client, ws::Opcode::ping, {});
        impl->enqueue(std::move(ping));
    });
}

std::int64_t URLSessionWebSocketTask::closeCode() const { return impl_->closeCodeValue(); }
std::optional<std::vector<std::uint8_t>> URLSessionWebSocketTask::closeReason() const { return impl_->closeReasonCopy(); }

ErrorPtr URLSessionWebSocketTask::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->failure;
}

bool URLSessionWebSocketTask::isCompleted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->completed;
}

}  // namespace nvk
