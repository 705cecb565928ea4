/*
 * Encodes the commands sent over the web socket and decodes what arrives. decodeWebSocketElement()
 * parses a message once and yields either a non-topic payload or a list of frames; makeEvents()
 * turns frames into live and catch-up events, filtered by topic, and resumeOffset() picks the
 * offset to carry forward from an event. Unknown frame and reply types decode to Unknown instead
 * of throwing. Log records for odd frames draw on a per-thread budget, which decoding and event
 * making each open for themselves. Ping events take a separate path, decoded from a payload's own
 * bytes.
 */
#include "nvk/WebSocketTopic.h"

#include "nvk/APILog.h"
#include "nvk/CodingError.h"
#include "nvk/JSONDecoder.h"
#include "nvk/LogAttributes.h"

#include "nvk/JSON.h"

namespace nvk {

namespace {

using Frame = WebSocketTopic::Frame;
using ReplyPayload = Frame::Reply::Payload;

std::string_view presenceText(WebSocketTopic::Presence::State state) {
    return state == WebSocketTopic::Presence::State::foreground ? "foreground" : "background";
}

// An offset that is absent or empty is no offset.
std::optional<WebSocketTopic::ID> nonEmpty(const std::optional<WebSocketTopic::ID>& offset) {
    if (offset && !offset->rawValue().empty()) return offset;
    return std::nullopt;
}

// The payload as a log attribute: the JSON value itself, as a tree.
LogAttributeValue attributeValue(const JSONValue& value) {
    if (const auto* text = value.string()) return text->str();
    if (const auto* integer = value.integer()) return *integer;
    if (const auto* number = value.double_()) return *number;
    if (const auto* truth = value.boolean()) return *truth;
    if (const auto* object = value.object()) {
        LogAttributes members;
        // Objects and arrays recurse, so the attribute tree is as deep as the payload.
        for (const auto& [name, member] : *object) members.emplace(name, attributeValue(member));
        return members;
    }
    if (const auto* array = value.array()) {
        std::vector<LogAttributeValue> elements;
        for (const auto& element : *array) elements.push_back(attributeValue(element));
        return elements;
    }
    return std::nullopt;
}

// The records made per frame or per item of one peer message: the first
// few go out, then one record says how many more were left out, so a
// message of thousands of odd frames cannot flood the logs or the crash
// reports. Decoding and event making each open one on their thread; a
// record made outside any is not counted.
class PerMessageLogBudget {
public:
    // With 5, a message with 12 odd frames gives five records and a closing one that reports 7
    // left out.
    static constexpr int kRecordsPerMessage = 5;

    // Budgets nest like a stack: the constructor remembers the outer one and the destructor puts
    // it back. They must therefore end on the thread that opened them, in reverse order, as local
    // variables do.
    PerMessageLogBudget() : previous_(current_) { current_ = this; }
    ~PerMessageLogBudget() {
        current_ = previous_;
        if (leftOut_ > 0) {
            apiLog().warn("Records left out for the frames of this WebSocket message: " + std::to_string(leftOut_));
        }
    }
    // A copy would restore previous_ a second time and report the same leftOut_ again.
    PerMessageLogBudget(const PerMessageLogBudget&) = delete;
    PerMessageLogBudget& operator=(const PerMessageLogBudget&) = delete;

    // Whether one more record of the current message may go out.
    static bool admits() {
        // Each call that returns true uses up a place, so call it once per record and only when
        // the record is about to be made.
        auto* budget = current_;
        if (budget == nullptr) return true;
        if (budget->made_ < kRecordsPerMessage) {
            ++budget->made_;
            return true;
        }
        ++budget->leftOut_;
        return false;
    }

private:
    // One pointer per thread keeps messages handled in parallel from sharing counts, and needs no
    // lock.
    static thread_local PerMessageLogBudget* current_;
    PerMessageLogBudget* previous_;
    int made_ = 0;
    std::int64_t leftOut_ = 0;
};

thread_local PerMessageLogBudget* PerMessageLogBudget::current_ = nullptr;

}  // namespace

// The match is exact and case-sensitive; text that yields nullopt here makes Frame::decode()
// return Unknown.
std::optional<Frame::KnownType> RawValueTraits<Frame::KnownType>::fromRawValue(const std::string& raw) {
    if (raw == "message") return Frame::KnownType::message;
    if (raw == "reply") return Frame::KnownType::reply;
    return std::nullopt;
}

std::string RawValueTraits<Frame::KnownType>::rawValue(Frame::KnownType value) {
    // Everything but message is written as "reply", so a new enumerator needs its own case here.
    return value == Frame::KnownType::message ? "message" : "reply";
}

std::optional<ReplyPayload::KnownType> RawValueTraits<ReplyPayload::KnownType>::fromRawValue(const std::string& raw) {
    if (raw == "connect") return ReplyPayload::KnownType::connect;
    if (raw == "subscribe") return ReplyPayload::KnownType::subscribe;
    if (raw == "presence") return ReplyPayload::KnownType::presence;
    return std::nullopt;
}

std::string RawValueTraits<ReplyPayload::KnownType>::rawValue(ReplyPayload::KnownType value) {
    switch (value) {
        case ReplyPayload::KnownType::connect: return "connect";
        case ReplyPayload::KnownType::subscribe: return "subscribe";
        case ReplyPayload::KnownType::presence: return "presence";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return {};
}

// ---- sent ------------------------------------------------------------------

void WebSocketTopic::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("topicId", topicId);
    container.encodeIfPresent("offset", offset);
}

void WebSocketTopic::Presence::encode(Encoder& encoder) const {
    encoder.container().encode("state", std::string(presenceText(state)));
}

// Subscribe and presence write their fields beside "type" by encoding into the same encoder, while
// connect nests its presence under a key. Subscribing to topic "a" from offset "7" gives type
// "subscribe", topicId "a" and offset "7" in one flat object.
void WebSocketTopic::Command::encode(Encoder& encoder) const {
    auto container = encoder.container();
    switch (type()) {
        case CommandType::connect: {
            container.encode("type", std::string("connect"));
            container.encodeIfPresent("presence", std::get<Connect>(value).presence);
            break;
        }
        case CommandType::subscribe: {
            container.encode("type", std::string("subscribe"));
            std::get<WebSocketTopic>(value).encode(encoder);
            break;
        }
        case CommandType::presence:
            container.encode("type", std::string("presence"));
            std::get<Presence>(value).encode(encoder);
            break;
    }
}

void WebSocketTopic::CommandEnvelope::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("id", id);
    container.encode("command", command);
}

// Yields one JSON array of id and command pairs, in the order of the vector.
std::string encodeCommands(const std::vector<WebSocketTopic::CommandEnvelope>& envelopes, const JSONEncoder& encoder) {
    return encoder.encode(envelopes);
}

// ---- received --------------------------------------------------------------

Frame::MessageEnvelope Frame::MessageEnvelope::decode(Decoder& decoder) {
    // A missing topicId or payload throws, and Frame::decode() does not catch it; only the offset
    // may be absent.
    auto container = decoder.container();
    auto topicId = container.decode<ID>("topicId");
    // Required, and any JSON (null included).
    auto payload = container.decode<JSONValue>("payload");
    auto offset = container.decodeIfPresent<ID>("offset");
    return {std::move(topicId), std::move(payload), std::move(offset)};
}

// Needs a string "type" at the top level of the payload, then encodes the whole payload again,
// type included. A payload with type "x" and n 1 becomes a Message of type "x" whose bytes still
// hold both members. Any other payload gives nullopt, so one odd message does not stop the rest.
std::optional<WebSocketTopic::Message> Frame::MessageEnvelope::makeTopic(const JSONEncoder& encoder) const {
    const auto* object = payload.object();
    // Points into payload, so it is valid only as long as this envelope is.
    const JSONValue* type = nullptr;
    if (object && !object->empty()) {
        const auto found = object->find("type");
        if (found != object->end() && found->second.string()) type = &found->second;
    }
    if (!type) {
        // Asked before attributeValue() runs, so a record that is left out does not cost a copy of
        // the payload tree.
        if (!PerMessageLogBudget::admits()) return std::nullopt;
        apiLog().assertionFailure("Failed to decode WebSocket topic message type",
                                  {.attributes = LogAttributes{{"ios.api.websocket.payload", attributeValue(payload)}}});
        return std::nullopt;
    }
    try {
        const std::string bytes = encoder.encode(payload);
        return Message{topicId, *type->string(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), offset};
    } catch (const Error& error) {
        if (!PerMessageLogBudget::admits()) return std::nullopt;
        apiLog().error("Failed to encode WebSocket topic message payload", {.error = error.clone()});
        return std::nullopt;
    }
}

ReplyPayload ReplyPayload::decode(Decoder& decoder) {
    const auto container = decoder.container();
    // Keeps the raw text of a type it does not know, which lets the reply become Unknown and the
    // text be logged. A missing "type" still throws.
    const auto type = container.decode<ResilientCodableEnum<KnownType>>("type");
    const auto known = type.knownValue();
    if (!known) {
        if (PerMessageLogBudget::admits()) apiLog().warn("Unknown WebSocket reply payload type: " + type.rawValue());
        return {Unknown{}};
    }
    switch (*known) {
        case KnownType::connect:
            return {Connect{}};
        case KnownType::presence:
            return {Presence{}};
        case KnownType::subscribe:
            // Only subscribe has further fields to read, so it alone goes on past the switch.
            break;
    }
    SubscribePayload subscribe{container.decode<ID>("topicId")};
    subscribe.lastOffset = container.decodeIfPresent<ID>("lastOffset");
    subscribe.recovered = container.decodeIfPresent<bool>("recovered");
    // Absent catchups leave the vector empty, so later code cannot tell them from an empty list.
    if (auto catchups = container.decodeIfPresent<std::vector<MessageEnvelope>>("catchups")) {
        subscribe.catchups = std::move(*catchups);
    }
    return {std::move(subscribe)};
}

Frame Frame::decode(Decoder& decoder) {
    const auto container = decoder.container();
    const auto type = container.decode<ResilientCodableEnum<KnownType>>("type");
    const auto known = type.knownValue();
    if (!known) {
        if (PerMessageLogBudget::admits()) apiLog().warn("Unknown WebSocket topic frame type: " + type.rawValue());
        return {Unknown{}};
    }
    // A message's fields lie beside "type", so the envelope reads from the same decoder; a reply's
    // lie one level down, under "reply".
    if (*known == KnownType::message) return {MessageEnvelope::decode(decoder)};
    return {Reply{container.decode<ReplyPayload>("reply")}};
}

const WebSocketTopic::ID& WebSocketTopic::Event::topicId() const {
    if (const auto* live = std::get_if<Live>(&value)) return live->topicId;
    // std::get throws if the event holds neither form, so a new alternative needs its own branch
    // above.
    return std::get<Catchup>(value).topicId;
}

// Events keep the order of the frames, and a frame yields at most one. An empty wanted function
// accepts every topic.
std::vector<WebSocketTopic::Event> makeEvents(const std::vector<WebSocketTopic::Frame>& frames, const JSONEncoder& encoder,
                                              const std::function<bool(const WebSocketTopic::ID&)>& wanted) {
    using Event = WebSocketTopic::Event;
    const PerMessageLogBudget budget;
    std::vector<Event> events;
    for (const auto& frame : frames) {
        if (const auto* envelope = std::get_if<Frame::MessageEnvelope>(&frame.value)) {
            // Filtering comes before makeTopic(), so frames of unwanted topics are neither encoded
            // nor logged.
            if (wanted && !wanted(envelope->topicId)) continue;
            if (auto message = envelope->makeTopic(encoder)) {
                events.push_back({Event::Live{envelope->topicId, std::move(*message)}});
            }
            continue;
        }
        const auto* reply = std::get_if<Frame::Reply>(&frame.value);
        const auto* subscribe = reply ? std::get_if<Frame::SubscribePayload>(&reply->reply.value) : nullptr;
        // Unknown frames and replies other than subscribe end here without an event.
        if (!subscribe || (wanted && !wanted(subscribe->topicId))) continue;
        Event::Catchup catchup{subscribe->topicId, {}, subscribe->lastOffset, subscribe->recovered};
        for (const auto& envelope : subscribe->catchups) {
            if (auto message = envelope.makeTopic(encoder)) catchup.messages.push_back(std::move(*message));
        }
        // Added even when no message was made, because lastOffset and recovered still decide what
        // resumeOffset() returns.
        events.push_back({std::move(catchup)});
    }
    return events;
}

// Takes the newest usable offset and falls back to stored. For a catch-up with stored "5",
// lastOffset "8" and a last message at "9", the result is "9"; if that message has no offset it is
// "8", and without lastOffset too it is "5".
std::optional<WebSocketTopic::ID> resumeOffset(const WebSocketTopic::Event& event, std::optional<WebSocketTopic::ID> stored) {
    using Event = WebSocketTopic::Event;
    if (const auto* live = std::get_if<Event::Live>(&event.value)) {
        if (auto offset = nonEmpty(live->message.offset)) return offset;
        return stored;
    }
    const auto& catchup = std::get<Event::Catchup>(event.value);
    // True only when recovered is present and false; an absent value goes on below. The stored
    // offset is dropped in this case, so without a lastOffset the result is empty.
    if (catchup.recovered == false) return nonEmpty(catchup.lastOffset);
    if (!catchup.messages.empty()) {
        // Only the last message is asked; offsets of earlier ones are not searched.
        if (auto offset = nonEmpty(catchup.messages.back().offset)) return offset;
    }
    if (auto offset = nonEmpty(catchup.lastOffset)) return offset;
    return stored;
}

// Reads nothing but "type", so any object with a string there counts as a non-topic payload,
// whatever else it holds.
WebSocketNonTopicPayload WebSocketNonTopicPayload::decode(Decoder& decoder) {
    return {decoder.container().decode<std::string>("type")};
}

// An object with a string "type" gives the left form, and an array of frames the right one; an
// empty array is a right form with no frames. Malformed JSON throws from the parse, which lies
// outside the try and so reaches the caller.
WebSocketElement decodeWebSocketElement(std::string_view message, const JSONDecoder& decoder) {
    const PerMessageLogBudget budget;
    // One parse; each form then reads the tree.
    const nlohmann::json tree = JSONDecoder::parse(message);
    if (tree.is_object()) {
        try {
            return WebSocketElement::left(decoder.decodeTree<WebSocketNonTopicPayload>(tree));
        } catch (const Error&) {
            // Not a non-topic payload; the frame array's error is the one
            // reported.
        }
    }
    return WebSocketElement::right(decoder.decodeTree<std::vector<WebSocketTopic::Frame>>(tree));
}

// Has to stand before make(), whose use of ResilientCodableEnum would otherwise instantiate the
// primary template.
template <>
struct RawValueTraits<WebSocketPingEvent::KnownType> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownType";
    static std::optional<WebSocketPingEvent::KnownType> fromRawValue(const std::string& raw) {
        if (raw == "ping") return WebSocketPingEvent::KnownType::ping;
        return std::nullopt;
    }
    static std::string rawValue(WebSocketPingEvent::KnownType) { return "ping"; }
};

namespace {

// Reads the id from the nested "payload" object: type "ping" with a payload whose pingId is "a"
// gives "a". A missing key or a wrong type throws.
struct PingMessage {
    std::string pingId;
    static PingMessage decode(Decoder& decoder) {
        const auto container = decoder.container();
        // Strict here: the type was "ping" to get this far.
        const auto type = container.decode<std::string>("type");
        if (type != "ping") {
            throw DecodingError::dataCorrupted(
                {container.codingPath(), "Cannot initialize KnownType from invalid String value " + type, nullptr});
        }
        return {container.nestedContainer("payload").decode<std::string>("pingId")};
    }
};

}  // namespace

// The type is checked before the body is parsed, so other payloads return nullopt cheaply and
// without an error. A ping with a bad body throws, which WebSocketShadowPingService::handle()
// catches and logs.
std::optional<WebSocketPingEvent> WebSocketPingEvent::make(const WebSocketPayload& payload, const JSONDecoder& decoder) {
    if (ResilientCodableEnum<KnownType>(payload.type).knownValue() != KnownType::ping) return std::nullopt;
    // A view of the payload's bytes, not a copy, so it must not outlive payload.
    const std::string_view text(reinterpret_cast<const char*>(payload.payload.data()), payload.payload.size());
    return WebSocketPingEvent{decoder.decode<PingMessage>(text).pingId};
}

}  // namespace nvk
