#pragma once
// A loopback web-socket server for tests: TLS with a certificate of the
// build's test authority on 127.0.0.1 and an ephemeral port, each
// connection run by a script on a thread of its own. It frames through
// the session's own WebSocketFraming (blocking OpenSSL underneath); the
// framing's tests hold it to the RFC's examples.
//
// - The constructor returns once the server accepts connections.
// - stop() may come at any moment and from any thread but a script's
//   reply; it shuts the listener and every connection down and returns
//   once their threads have ended. The destructor stops.
// - Connection i (from 0) runs scripts[min(i, last)]; what each one
//   received is recorded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk::test {

struct WebSocketScript {
    // Refuses the upgrade with this HTTP status instead (when not 101).
    int upgradeStatus = 101;
    // Answers the upgrade with a status line and then header lines without
    // end (up to 64 MiB, until the client goes), never the blank line.
    bool endlessHead = false;
    // Text messages sent as soon as the connection is open.
    std::vector<std::string> onOpen{};
    // Bytes written raw into the TLS stream after those (malformed frames).
    std::string rawAfterOpen{};
    // Sends a close frame with this code after the messages.
    std::optional<std::uint16_t> closeAfterOpen{};
    // Cuts the connection (no close frame) after the messages.
    bool dropAfterOpen = false;
    // false: reads nothing after the open, so pings go unanswered and the
    // connection stays up (a half-open peer).
    bool reads = true;
    // Cuts the connection once this many messages have arrived.
    std::optional<int> dropAfterReceiving{};
    // The text messages sent back for each message received.
    std::function<std::vector<std::string>(const std::string&)> replies{};
    // Sends this many pings right after the open (payload: the ping's
    // number, padded to the longest control payload) before it reads
    // anything, with a small receive buffer, so the client's answers back up.
    int pingFlood = 0;
};

struct WebSocketConnectionRecord {
    std::string target;
    // Names lower-cased.
    std::map<std::string, std::string> headers;
    std::vector<std::string> messages;
    int pings = 0;
    int pongs = 0;
    std::string lastPong;
    std::optional<std::uint16_t> closeCode;
    // Bytes of an endless head that went out before the client went.
    std::size_t headBytesSent = 0;
    bool ended = false;
};

// The payload of ping number i of a flood.
std::string floodPingPayload(int i);

class WebSocketTestServer {
public:
    explicit WebSocketTestServer(std::vector<WebSocketScript> scripts, const std::string& certificate = "server");
    ~WebSocketTestServer();
    WebSocketTestServer(const WebSocketTestServer&) = delete;
    WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

    void stop();
    int port() const { return port_; }
    // "wss://127.0.0.1:<port>" and path.
    std::string url(const std::string& path) const;
    std::vector<WebSocketConnectionRecord> connections() const;
    // Waits until ready(connections()) holds; false after timeout (a
    // failure guard, never a timing assumption).
    bool waitUntil(const std::function<bool(const std::vector<WebSocketConnectionRecord>&)>& ready,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace nvk::test
