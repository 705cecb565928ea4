#pragma once
// A web-socket connection over TLS: the client side of one "wss://" URL,
// with its own I/O thread. TLS trusts what the session configuration's
// loads trust (the system store plus extraCertificateAuthorityFile) and
// raises the same server-trust challenge (ServerTrustEvaluation.h), so a
// pinning delegate judges it as it judges HTTPS loads; a refusal ends the
// task with URLError cancelled. Only "wss" URLs are opened: anything else
// fails with unsupportedURL, so no socket goes out without TLS.
//
// resume() opens the connection (the request's header fields and
// time-out, 60 s when none); the delegate hears didOpen, then at most one
// didClose (the server's close frame) and exactly one didComplete, on the
// task's thread. Received messages wait in order until receive() takes
// them. A broken connection fails the one receive that is waiting (or the
// next one) and completes the task; every later receive and send fails at
// once with the same error. A ping's handler runs once: when its pong
// arrives, or with the error when the connection ends first. What a
// delegate call or a ping's handler throws is reported
// (reportEscapedException) and goes no further; a server-trust decision
// that throws fails the task with unknown, a didOpen that throws closes
// the connection (1011) and fails the task.
//
// Thread-safe; the task keeps its thread until it completes and its last
// owner lets it go (which cancels it).

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/URLAuthenticationChallenge.h"
#include "nvk/URLRequest.h"
#include "nvk/URLSessionConfiguration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

class URLSessionWebSocketTask;

class URLSessionWebSocketDelegate {
public:
    virtual ~URLSessionWebSocketDelegate();
    virtual void didOpen(URLSessionWebSocketTask& task, const std::optional<std::string>& protocol);
    virtual void didClose(URLSessionWebSocketTask& task, std::int64_t closeCode,
                          const std::optional<std::vector<std::uint8_t>>& reason);
    // null error on a clean close.
    virtual void didComplete(URLSessionWebSocketTask& task, const ErrorPtr& error);
    // The verified server's chain; the default uses it.
    virtual AuthChallengeAnswer didReceiveChallenge(URLSessionWebSocketTask& task,
                                                    const URLAuthenticationChallenge& challenge);
};

class URLSessionWebSocketTask {
public:
    // The close codes the system names; any other number passes as it is.
    struct CloseCode {
        static constexpr std::int64_t invalid = 0;
        static constexpr std::int64_t normalClosure = 1000;
        static constexpr std::int64_t goingAway = 1001;
        static constexpr std::int64_t protocolError = 1002;
        static constexpr std::int64_t messageTooBig = 1009;
        static constexpr std::int64_t abnormalClosure = 1006;
    };
    struct Message {
        std::variant<std::vector<std::uint8_t>, std::string> value;
        static Message data(std::vector<std::uint8_t> bytes) { return {std::move(bytes)}; }
        static Message string(std::string text) { return {std::move(text)}; }
        const std::string* text() const noexcept { return std::get_if<std::string>(&value); }
        const std::vector<std::uint8_t>* bytes() const noexcept { return std::get_if<0>(&value); }
        friend bool operator==(const Message&, const Message&) = default;
    };

    static std::shared_ptr<URLSessionWebSocketTask> make(URLRequest request,
                                                         const URLSessionConfiguration& configuration,
                                                         std::shared_ptr<URLSessionWebSocketDelegate> delegate);
    ~URLSessionWebSocketTask();
    URLSessionWebSocketTask(const URLSessionWebSocketTask&) = delete;
    URLSessionWebSocketTask& operator=(const URLSessionWebSocketTask&) = delete;

    const URLRequest& originalRequest() const;
    void resume();
    // Sends a close frame with code and reason (when open) and completes
    // the task with URLError cancelled. Later calls do nothing.
    void cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason = std::nullopt);
    // Larger incoming messages fail the connection. 1 MiB unless set;
    // set before resume().
    void setMaximumMessageSize(std::size_t bytes);
    std::size_t maximumMessageSize() const;

    Async<Message> receive();
    Async<void> send(Message message);
    void sendPing(std::function<void(ErrorPtr)> pongReceiveHandler);

    // The server's close code (invalid until a close frame arrived or was
    // sent) and reason.
    std::int64_t closeCode() const;
    std::optional<std::vector<std::uint8_t>> closeReason() const;
    // The completion's error, once completed.
    ErrorPtr error() const;
    bool isCompleted() const;

    struct Impl;

private:
    explicit URLSessionWebSocketTask(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace nvk
