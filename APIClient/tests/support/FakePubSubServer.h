#pragma once
// The publish/subscribe side of the fake API service: a web-socket server
// (the build's test authority, loopback, ready when constructed, stoppable
// at any moment) whose connections answer command batches as the service
// does, and the registration answer that points at it.
//
// Connection i (from 0) follows scripts[min(i, last)]. Every batch it
// receives is answered with one frame array holding a reply per command
// (a subscribe reply recovered, without catch-ups), then with the texts
// the script's `after` gives for it. Each answered batch wakes the main
// executor, so a test driving it sees the change.

#include "FakeAPIServer.h"
#include "WebSocketTestServer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nvk::test {

// One received command ({"id": n, "command": {...}}), described as "<id> connect[ <presence>]",
// "<id> subscribe <topic>[ @<offset>]" or "<id> presence <state>"; a
// message that is not a command array is "?".
using PubSubBatch = std::vector<std::string>;

struct PubSubScript {
    // Refuses the upgrade with this status instead (when not 101).
    int upgradeStatus = 101;
    // false: a half-open peer that reads nothing and answers no ping.
    bool reads = true;
    // Cuts the connection, unanswered, when batch n (from 1) arrives.
    std::optional<int> dropOnBatch{};
    // Texts sent after the replies to batch n (from 1).
    std::function<std::vector<std::string>(int batch, const PubSubBatch& commands)> after{};
};

class FakePubSubServer {
public:
    explicit FakePubSubServer(std::vector<PubSubScript> scripts);

    // "wss://127.0.0.1:<port>/pubsub", and the same address as "ws://".
    std::string url() const { return server_.url("/pubsub"); }
    std::string plainURL() const;
    // The batches of each connection so far, in order.
    std::vector<std::vector<PubSubBatch>> batches() const;
    std::vector<WebSocketConnectionRecord> connections() const { return server_.connections(); }
    void stop() { server_.stop(); }

private:
    WebSocketTestServer server_;
};

PubSubBatch describeBatch(const std::string& message);

// {"type": "message", ...} for a topic, with a payload of that type.
std::string topicMessageFrame(const std::string& topic, const std::string& payloadType,
                              const std::optional<std::string>& offset);
// {"type": "reply", "reply": {"type": "subscribe", ...}} with catch-ups of
// the given offsets.
std::string subscribeReplyFrame(const std::string& topic, const std::optional<std::string>& lastOffset,
                                std::optional<bool> recovered, const std::vector<std::string>& catchupOffsets = {});
// A frame array of the given frames.
std::string frameArray(const std::vector<std::string>& frames);
// {"type": "ping", "payload": {"ping_id": id}}.
std::string pingPayload(const std::string& pingID);

// The registration endpoint's answer for a socket address.
ScriptedResponse registrationAnswer(const std::string& websocketURL);

}  // namespace nvk::test
