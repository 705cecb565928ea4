// The web-socket task on Boost.Beast over an Asio SSL stream. Beast stays
// in this file: the public header knows none of it.

#include "nvk/URLSessionWebSocketTask.h"

#include "ExtraCertificateAuthorities.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/ServerTrustEvaluation.h"
#include "nvk/URLError.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <openssl/ssl.h>

#include <deque>
#include <mutex>
#include <thread>

namespace nvk {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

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
using SocketStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

constexpr std::size_t kReadPiece = 64 * 1024;

ErrorPtr urlError(URLError::Code code, const URL& url, std::string description = {}) {
    return std::make_shared<URLError>(code, std::move(description),
                                      ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}});
}

bool isFieldText(std::string_view text) {
    return !text.empty() && text.find_first_of(std::string_view("\r\n\0:", 4)) == std::string_view::npos;
}

}  // namespace

struct URLSessionWebSocketTask::Impl {
    // One outgoing operation: a message, a ping or the close.
    struct Outgoing {
        enum class Kind { message, ping, close } kind = Kind::message;
        Message message{};
        std::optional<CheckedContinuation<void>> sent{};
        std::int64_t closeCode = 0;
        std::optional<Bytes> closeReason{};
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
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io.get_executor()};
    std::thread thread;
    net::ssl::context ssl{net::ssl::context::tls_client};
    std::unique_ptr<ServerTrustEvaluation> trust;
    tcp::resolver resolver{io};
    std::unique_ptr<SocketStream> socket;
    beast::flat_buffer buffer;
    std::string host;
    int port = 443;

    // On the I/O thread only.
    std::deque<Outgoing> outgoing;
    bool writing = false;
    bool open = false;
    bool tearingDown = false;

    mutable std::mutex mutex;
    bool resumed = false;
    bool completed = false;
    ErrorPtr failure;
    std::size_t maximumMessageSize = 1024 * 1024;
    std::deque<Message> received;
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
            [this](const URLAuthenticationChallenge& challenge) {
                return delegate ? delegate->didReceiveChallenge(*owner, challenge) : AuthChallengeAnswer{};
            });
        trust->installInto(ssl.native_handle());
        socket = std::make_unique<SocketStream>(io, ssl);
        // The maximum is enforced while reading (read()).
        socket->read_message_max(0);
        const double seconds = request.timeoutInterval.value_or(defaultTimeout > 0 ? defaultTimeout : 60);
        const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        beast::get_lowest_layer(*socket).expires_after(timeout);
        resolver.async_resolve(host, std::to_string(port), [this, timeout](beast::error_code error,
                                                                           tcp::resolver::results_type found) {
            if (error) return fail(URLError::Code::cannotFindHost, error);
            beast::get_lowest_layer(*socket).async_connect(found, [this, timeout](beast::error_code connectError,
                                                                          const tcp::endpoint&) {
                if (connectError) {
                    return fail(connectError == beast::error::timeout ? URLError::Code::timedOut
                                                                       : URLError::Code::cannotConnectToHost,
                                connectError);
                }
                // The server name (SNI): what SSL_set_tlsext_host_name expands to.
                SSL_ctrl(socket->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         const_cast<char*>(host.c_str()));
                socket->next_layer().async_handshake(net::ssl::stream_base::client, [this, timeout](beast::error_code tlsError) {
                    if (tlsError) {
                        if (trust->wasRefused()) return complete(urlError(URLError::Code::cancelled, request.url), true);
                        return fail(tlsError == beast::error::timeout ? URLError::Code::timedOut
                                                                      : URLError::Code::secureConnectionFailed,
                                    tlsError);
                    }
                    upgrade(timeout);
                });
            });
        });
    }

    void upgrade(std::chrono::milliseconds timeout) {
        // The stream's own timer takes over for the upgrade.
        beast::get_lowest_layer(*socket).expires_never();
        socket->set_option(websocket::stream_base::timeout{timeout, websocket::stream_base::none(), false});
        auto fields = request.httpHeaderFields;
        socket->set_option(websocket::stream_base::decorator([fields](websocket::request_type& upgradeRequest) {
            for (const auto& [name, value] : fields) upgradeRequest.set(name, value);
        }));
        std::string target = request.url.percentEncodedPath().empty() ? "/" : request.url.percentEncodedPath();
        if (request.url.query()) target += "?" + *request.url.query();
        const std::string hostField = port == 443 ? host : host + ":" + std::to_string(port);
        socket->async_handshake(hostField, target, [this](beast::error_code error) {
            if (error) {
                return fail(error == beast::error::timeout ? URLError::Code::timedOut : URLError::Code::badServerResponse,
                            error);
            }
            // The connection's own timers end here: keeping it alive is its
            // owner's business (pings).
            socket->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                               websocket::stream_base::none(), false});
            socket->control_callback([this](websocket::frame_type kind, beast::string_view) {
                if (kind == websocket::frame_type::pong) pongArrived();
            });
            open = true;
            if (delegate) delegate->didOpen(*owner, std::nullopt);
            read();
            writeNext();
        });
    }

    // Frame by frame, so that a message beyond the maximum fails the
    // connection as soon as it is known to be too large, before it is all
    // held.
    void read() {
        socket->async_read_some(buffer, kReadPiece, [this](beast::error_code error, std::size_t) {
            if (error) return readFailed(error);
            std::size_t maximum = 0;
            {
                std::lock_guard lock(mutex);
                maximum = maximumMessageSize;
            }
            if (buffer.size() > maximum) {
                return complete(urlError(URLError::Code::dataLengthExceedsMaximum, request.url,
                                         "A message is larger than the maximum message size"),
                                true);
            }
            if (!socket->is_message_done()) return read();
            const auto* bytes = static_cast<const std::uint8_t*>(buffer.data().data());
            Message message = socket->got_text() ? Message::string(beast::buffers_to_string(buffer.data()))
                                                 : Message::data(Bytes(bytes, bytes + buffer.size()));
            buffer.consume(buffer.size());
            deliver(std::move(message));
            read();
        });
    }

    void readFailed(beast::error_code error) {
        if (error == websocket::error::closed) {
            const auto& reason = socket->reason();
            {
                std::lock_guard lock(mutex);
                closeCode = reason.code;
                if (!reason.reason.empty()) closeReason = Bytes(reason.reason.begin(), reason.reason.end());
            }
            if (delegate && !tearingDown) delegate->didClose(*owner, reason.code, closeReasonCopy());
            return complete(urlError(URLError::Code::networkConnectionLost, request.url, "The server closed the connection"),
                            true);
        }
        if (error == websocket::error::message_too_big) {
            return complete(urlError(URLError::Code::dataLengthExceedsMaximum, request.url, error.message()), true);
        }
        fail(URLError::Code::networkConnectionLost, error);
    }

    void writeNext() {
        if (!open || writing || outgoing.empty()) return;
        writing = true;
        auto& next = outgoing.front();
        const auto done = [this](beast::error_code error, std::size_t = 0) {
            writing = false;
            if (outgoing.empty()) return;
            auto finished = std::move(outgoing.front());
            outgoing.pop_front();
            if (finished.sent) {
                if (error) {
                    finished.sent->resumeThrowing(urlError(URLError::Code::networkConnectionLost, request.url, error.message()));
                } else {
                    finished.sent->resume();
                }
            }
            if (finished.kind == Outgoing::Kind::close) return closeSocket();
            if (isCompleted()) return;
            if (error) return fail(URLError::Code::networkConnectionLost, error);
            writeNext();
        };
        switch (next.kind) {
            case Outgoing::Kind::message:
                if (const auto* text = next.message.text()) {
                    socket->text(true);
                    socket->async_write(net::buffer(*text), done);
                } else {
                    socket->binary(true);
                    socket->async_write(net::buffer(*next.message.bytes()), done);
                }
                break;
            case Outgoing::Kind::ping:
                socket->async_ping({}, [done](beast::error_code error) { done(error); });
                break;
            case Outgoing::Kind::close: {
                websocket::close_reason reason(static_cast<std::uint16_t>(next.closeCode));
                if (next.closeReason) reason.reason.assign(next.closeReason->begin(), next.closeReason->end());
                {
                    std::lock_guard lock(mutex);
                    closeCode = next.closeCode;
                    closeReason = next.closeReason;
                }
                // The task has completed already (cancel()); a peer that does
                // not answer the close frame is given a little while.
                socket->set_option(websocket::stream_base::timeout{std::chrono::seconds(5),
                                                                   websocket::stream_base::none(), false});
                socket->async_close(reason, [done](beast::error_code error) { done(error); });
                break;
            }
        }
    }

    void enqueue(Outgoing operation) {
        if (failedAlready(operation)) return;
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

    void fail(URLError::Code code, beast::error_code error) { complete(urlError(code, request.url, error.message()), true); }

    // The one completion: every waiting receive, send and pong handler
    // fails with error; the socket is closed.
    void closeSocket() {
        if (!socket) return;
        beast::error_code ignored;
        beast::get_lowest_layer(*socket).socket().close(ignored);
    }

    // A clean close (ours) tells the delegate no error; a close frame on
    // its way keeps the socket open until it is done.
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
        open = false;
        const bool closing = writing && !outgoing.empty() && outgoing.front().kind == Outgoing::Kind::close;
        if (!closing) closeSocket();
        resolver.cancel();
        for (auto& operation : outgoing) {
            if (operation.sent) operation.sent->resumeThrowing(error);
            operation.sent.reset();
        }
        if (!writing) outgoing.clear();
        // The error goes to the first waiting receive only once: the rest
        // of the receives were asked for too and fail alike.
        for (auto& receiver : waiting) receiver.resumeThrowing(error);
        for (auto& handler : pongs) handler(error);
        if (delegate && tellDelegate && !tearingDown) delegate->didComplete(*owner, clean ? nullptr : error);
    }

    bool isCompleted() const {
        std::lock_guard lock(mutex);
        return completed;
    }

    void deliver(Message message) {
        std::optional<CheckedContinuation<Message>> receiver;
        {
            std::lock_guard lock(mutex);
            if (receivers.empty()) {
                received.push_back(std::move(message));
                return;
            }
            receiver = std::move(receivers.front());
            receivers.pop_front();
        }
        receiver->resume(std::move(message));
    }

    void pongArrived() {
        std::function<void(ErrorPtr)> handler;
        {
            std::lock_guard lock(mutex);
            if (pongHandlers.empty()) return;
            handler = std::move(pongHandlers.front());
            pongHandlers.pop_front();
        }
        handler(nullptr);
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
            // Timers still pending (an upgrade's time-out) end with the
            // thread; their handlers are dropped, never run.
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
        if (!impl->open) {
            impl->complete(urlError(URLError::Code::cancelled, impl->request.url), true);
            return;
        }
        Impl::Outgoing close;
        close.kind = Impl::Outgoing::Kind::close;
        close.closeCode = closeCode;
        close.closeReason = std::move(reason);
        impl->enqueue(std::move(close));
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
            operation.message = std::move(message);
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
