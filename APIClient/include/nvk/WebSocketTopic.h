#pragma once
// The publish/subscribe socket's JSON messages. The client sends commands
// (connect, subscribe, presence), each in an envelope with a numeric id and
// always as a JSON array of envelopes; the server sends topic frames as a
// JSON array (topic messages and command replies, a subscribe reply
// carrying the catch-up messages) or single non-topic objects with a string
// "type" (the shadow ping among them). Everything is coded with
// APICoding's coders, so envelope members are snake_case on the wire
// ("topic_id", "last_offset") and lowerCamel names are read too; a topic
// message's free-form payload is kept exactly as it came.
//
// Plain values, no I/O: any thread.

#include "nvk/Codable.h"
#include "nvk/Either.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONValue.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Tagged.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

// The request to follow one topic, and from where.
struct WebSocketTopic {
    // Topic identifiers and offsets alike: opaque strings, stored and sent
    // back, never parsed or ordered.
    using ID = Tagged<WebSocketTopic>;

    ID topicId;
    // Only on the wire when present.
    std::optional<ID> offset{};

    void encode(Encoder& encoder) const;
    friend bool operator==(const WebSocketTopic&, const WebSocketTopic&) = default;

    struct Presence {
        enum class State { foreground, background };
        State state = State::foreground;
        void encode(Encoder& encoder) const;
        friend bool operator==(const Presence&, const Presence&) = default;
    };

    // Defined below: a subscribe command holds a whole WebSocketTopic.
    struct Command;
    struct CommandEnvelope;

    // A topic message as subscribers see it.
    struct Message {
        ID id;
        // The payload's own "type".
        std::string type;
        // The whole payload object, compact JSON.
        std::vector<std::uint8_t> payload;
        std::optional<ID> offset{};
        friend bool operator==(const Message&, const Message&) = default;
    };

    struct Event {
        struct Catchup {
            ID topicId;
            std::vector<Message> messages;
            std::optional<ID> lastOffset{};
            std::optional<bool> recovered{};
            friend bool operator==(const Catchup&, const Catchup&) = default;
        };
        struct Live {
            ID topicId;
            Message message;
            friend bool operator==(const Live&, const Live&) = default;
        };
        std::variant<Catchup, Live> value;
        const ID& topicId() const;
        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Frame {
        enum class KnownType { message, reply };

        struct MessageEnvelope {
            ID topicId;
            JSONValue payload;
            // A JSON null counts as absent.
            std::optional<ID> offset{};
            static MessageEnvelope decode(Decoder& decoder);
            // The subscribers' message, or nothing (logged on the API log)
            // when the payload is not an object with a string "type".
            std::optional<Message> makeTopic(const JSONEncoder& encoder) const;
            friend bool operator==(const MessageEnvelope&, const MessageEnvelope&) = default;
        };

        struct SubscribePayload {
            ID topicId;
            std::optional<ID> lastOffset{};
            std::optional<bool> recovered{};
            // Missing or null: empty.
            std::vector<MessageEnvelope> catchups{};
            friend bool operator==(const SubscribePayload&, const SubscribePayload&) = default;
        };

        struct Reply {
            struct Payload {
                enum class KnownType { connect, subscribe, presence };
                struct Connect {
                    friend bool operator==(Connect, Connect) { return true; }
                };
                struct Presence {
                    friend bool operator==(Presence, Presence) { return true; }
                };
                struct Unknown {
                    friend bool operator==(Unknown, Unknown) { return true; }
                };
                std::variant<Connect, SubscribePayload, Presence, Unknown> value;
                static Payload decode(Decoder& decoder);
                friend bool operator==(const Payload&, const Payload&) = default;
            };
            Payload reply;
            friend bool operator==(const Reply&, const Reply&) = default;
        };

        struct Unknown {
            friend bool operator==(Unknown, Unknown) { return true; }
        };

        std::variant<MessageEnvelope, Reply, Unknown> value;
        static Frame decode(Decoder& decoder);
        friend bool operator==(const Frame&, const Frame&) = default;
    };
};

struct WebSocketTopic::Command {
    enum class CommandType { connect, subscribe, presence };
    struct Connect {
        std::optional<Presence> presence{};
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    // The presence nests under "presence" in connect; subscribe and
    // presence flatten their members into the command object.
    std::variant<Connect, WebSocketTopic, Presence> value;

    static Command connect(std::optional<Presence> presence = std::nullopt) { return {Connect{presence}}; }
    static Command subscribe(WebSocketTopic topic) { return {std::move(topic)}; }
    static Command presence(Presence presence) { return {presence}; }
    CommandType type() const { return static_cast<CommandType>(value.index()); }
    void encode(Encoder& encoder) const;
    friend bool operator==(const Command&, const Command&) = default;
};

struct WebSocketTopic::CommandEnvelope {
    std::int64_t id = 0;
    Command command;
    void encode(Encoder& encoder) const;
    friend bool operator==(const CommandEnvelope&, const CommandEnvelope&) = default;
};

// The events of one received frame array, in frame order: a live event per
// topic message that makes a Message, a catch-up event per subscribe reply
// (even with no message); nothing for other replies and unknown frames.
// With `wanted`, frames of topics it refuses are skipped before anything
// of them is encoded or logged. The records made per frame (here and in
// decodeWebSocketElement) are bounded per message: the first five, then
// one warning that says how many more were left out.
std::vector<WebSocketTopic::Event> makeEvents(const std::vector<WebSocketTopic::Frame>& frames, const JSONEncoder& encoder,
                                              const std::function<bool(const WebSocketTopic::ID&)>& wanted = {});

// The offset a subscription resumes from after event, given the stored
// one (an empty offset counts as absent):
// - live: the message's offset, else the stored one;
// - catch-up, not recovered: its last offset, else none;
// - catch-up, recovered or unknown: the last message's offset, else its
//   last offset, else the stored one.
std::optional<WebSocketTopic::ID> resumeOffset(const WebSocketTopic::Event& event, std::optional<WebSocketTopic::ID> stored);

// One outgoing web-socket message: the envelopes as a JSON array.
std::string encodeCommands(const std::vector<WebSocketTopic::CommandEnvelope>& envelopes, const JSONEncoder& encoder);

// A server object that is not topic traffic; only "type" is read.
struct WebSocketNonTopicPayload {
    std::string type;
    static WebSocketNonTopicPayload decode(Decoder& decoder);
    friend bool operator==(const WebSocketNonTopicPayload&, const WebSocketNonTopicPayload&) = default;
};

// A non-topic payload as the service publishes it: its type and the whole
// received message.
struct WebSocketPayload {
    std::string type;
    std::vector<std::uint8_t> payload;
    friend bool operator==(const WebSocketPayload&, const WebSocketPayload&) = default;
};

// What one received web-socket message holds: a non-topic object, else a
// frame array. One bad frame makes the whole message undecodable.
using WebSocketElement = Either<WebSocketNonTopicPayload, std::vector<WebSocketTopic::Frame>>;
// Throws the frame array's decoding error when neither form decodes.
WebSocketElement decodeWebSocketElement(std::string_view message, const JSONDecoder& decoder);

// {"type": "ping", "payload": {"ping_id": ...}}.
struct WebSocketPingEvent {
    enum class KnownType { ping };
    std::string pingId;
    // Nothing for another type; a "ping" that does not decode throws.
    static std::optional<WebSocketPingEvent> make(const WebSocketPayload& payload, const JSONDecoder& decoder);
    friend bool operator==(const WebSocketPingEvent&, const WebSocketPingEvent&) = default;
};

template <>
struct RawValueTraits<WebSocketTopic::Frame::KnownType> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownType";
    static std::optional<WebSocketTopic::Frame::KnownType> fromRawValue(const std::string& raw);
    static std::string rawValue(WebSocketTopic::Frame::KnownType value);
};

template <>
struct RawValueTraits<WebSocketTopic::Frame::Reply::Payload::KnownType> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownType";
    static std::optional<WebSocketTopic::Frame::Reply::Payload::KnownType> fromRawValue(const std::string& raw);
    static std::string rawValue(WebSocketTopic::Frame::Reply::Payload::KnownType value);
};

}  // namespace nvk
