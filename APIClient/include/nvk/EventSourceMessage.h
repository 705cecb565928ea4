#pragma once
// Typed messages from the classified lines of an event stream.
//
// messages<T>(lines, resumingFrom, decoder) returns at once a stream whose
// every next() reads lines, in the consumer's own task, up to the next
// message: no second task, so a message costs no thread hand-over, and a
// consumer that reads slowly holds no more than the body's own bound
// (dropping the stream drops the lines, which cancels the load):
// - every data line is one message; the last "event" line since the
//   previous data line names it ("id", "retry", comments, unknown fields
//   and empty lines are read and ignored);
// - "ping" events are skipped, "delta_encoding" records the announced
//   format, "delta" events are JSON Patch operations on the channel's last
//   document (omitted channel, operation and path taken from the previous
//   delta) whose result is decoded into T;
// - a payload that does not decode into T is logged and skipped;
// - the stream must end with "data: [DONE]" unless every non-empty line
//   was line-delimited JSON: otherwise it fails with the URL error
//   networkConnectionLost and counts "missing_done_message".
// Each message carries the parser state just after it (its parsing
// context): passing the last one as resumingFrom to a new stream carries
// the counters and documents on. The documents by channel, the documents'
// containers and their texts are shared between successive contexts, so a
// message costs time in its own size, not in the channels seen, and a text
// grown by appends is not copied whole for each message, whether or not the
// consumer keeps the earlier messages.

#include "nvk/AsyncSequence.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Cancellation.h"
#include "nvk/Codable.h"
#include "nvk/ConversationDetailMetadata.h"
#include "nvk/Error.h"
#include "nvk/EventSourceLine.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONPatch.h"
#include "nvk/JSONValue.h"
#include "nvk/Log.h"
#include "nvk/PersistentMap.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Task.h"
#include "nvk/UnqualifiedTypeName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

// The "event_source" log.
const Log& eventSourceLog();

struct EventSourceMessageParsingContext {
    // Data lines processed on this stream and the streams it resumes
    // (pings and control events included).
    std::int64_t eventIndex = 0;
    // UTF-8 bytes of the lines from the previous data line up to and
    // including this message's (terminators not counted).
    std::int64_t bytesSinceLastMessage = 0;
    std::optional<ResilientCodableEnum<KnownStreamEncodingFormat>> encodingFormat{};
    // Shared between the contexts of successive messages: a message copies
    // only the path to its own channel, whatever the number of channels.
    PersistentMap<std::int64_t, JSONValue> lastJSONMessageByChannel{};
    // The last delta, its omitted members filled from the one before.
    std::optional<JSONPatch> lastJSONPatch{};

    // "eventIndex", "bytesSinceLastMessage", "encodingFormat" (when
    // present), "lastJSONMessageByChannel" (keyed by decimal channel
    // numbers), "lastJSONPatch" (when present). Not decodable.
    void encode(Encoder& encoder) const;
    friend bool operator==(const EventSourceMessageParsingContext&, const EventSourceMessageParsingContext&) = default;
};

template <class T>
struct EventSourceMessage {
    EventSourceMessageParsingContext parsingContext{};
    std::optional<std::string> event{};
    T data{};

    EventSourceMessage(std::optional<EventSourceMessageParsingContext> context, std::optional<std::string> eventName,
                       T value)
        : parsingContext(context ? std::move(*context) : EventSourceMessageParsingContext{}),
          event(std::move(eventName)),
          data(std::move(value)) {}

    // The same context and event around transform(data); transform's error
    // is map's.
    template <class Transform>
    auto map(Transform&& transform) const -> EventSourceMessage<std::invoke_result_t<Transform&, const T&>> {
        return {parsingContext, event, transform(data)};
    }

    // "parsingContext", "event" (when present), "data".
    void encode(Encoder& encoder) const {
        auto container = encoder.container();
        container.encode("parsingContext", parsingContext);
        container.encodeIfPresent("event", event);
        container.encode("data", data);
    }
};

// The state machine of one stream, apart from decoding T. Touched only by
// the stream's task.
class EventSourceMessageParser {
public:
    // What a data line leaves to be decoded into T.
    struct Payload {
        std::optional<std::string> event;
        // The data text, or the patched document of a delta.
        std::variant<std::string, JSONValue> content;
        std::int64_t bytesSinceLastMessage = 0;
        bool isDelta() const noexcept { return content.index() == 1; }
    };

    EventSourceMessageParser(std::optional<EventSourceMessageParsingContext> resumingFrom, JSONDecoder decoder);

    const JSONDecoder& decoder() const noexcept { return decoder_; }
    // Reads one line. Throws what ends the stream (a delta that does not
    // decode or apply). After a done line, isDone(). The line's text is
    // copied only where the payload keeps it.
    std::optional<Payload> take(const EventSourceLineView& line);
    std::optional<Payload> take(const EventSourceLine& line) { return take(line.view()); }
    bool isDone() const noexcept { return done_; }
    // The context of a message being yielded.
    EventSourceMessageParsingContext contextForMessage(std::int64_t bytesSinceLastMessage);
    // The end of the lines: returns when the stream ends normally, else
    // throws the cancellation error (cancelled) or networkConnectionLost
    // (missing done marker, counted).
    void finish(bool cancelled) const;

    // Logs a payload that did not decode into typeName.
    static void reportUndecodable(const std::string& typeName, const Payload& payload, const Error& error);

private:
    std::optional<Payload> takeData(std::string_view text);
    JSONValue applyDelta(std::string_view text);

    JSONDecoder decoder_;
    EventSourceMessageParsingContext context_;
    std::optional<std::string> eventName_;
    std::int64_t byteCount_ = 0;
    bool sawNonEmptyLine_ = false;
    bool sawNonJSONLine_ = false;
    bool done_ = false;
};

namespace detail {

template <class T>
std::optional<T> decodeEventSourcePayload(const EventSourceMessageParser::Payload& payload,
                                          const JSONDecoder& decoder) {
    try {
        if (const auto* text = std::get_if<std::string>(&payload.content)) return decoder.decode<T>(*text);
        const auto& document = std::get<JSONValue>(payload.content);
        // A document decodes to itself: skip the text round trip.
        if constexpr (std::is_same_v<T, JSONValue>) {
            return document;
        } else {
            return decoder.decode<T>(document.encodedBytes());
        }
    } catch (const Error& error) {
        EventSourceMessageParser::reportUndecodable(unqualifiedTypeName<T>(), payload, error);
    }
    return std::nullopt;
}

// A line iterator that can hand out lines classified in place (the
// request's lines): read so, a line costs no copy and no coroutine frame.
template <class Iterator>
concept EventSourceLineViewIterator = requires(Iterator& iterator) { iterator.nextView(); };

template <class Iterator>
struct EventSourceMessageReading {
    Iterator lines;
    std::shared_ptr<EventSourceMessageParser> parser;
    bool ended = false;
};

// The next message, or none at the end; throws what ends the stream, once.
template <class T, class Iterator>
Async<std::optional<EventSourceMessage<T>>> nextEventSourceMessage(std::shared_ptr<EventSourceMessageReading<Iterator>> reading) {
    if (reading->ended) co_return std::nullopt;
    auto& parser = *reading->parser;
    constexpr bool readsViews = EventSourceLineViewIterator<Iterator>;
    try {
        while (!parser.isDone()) {
            std::optional<std::conditional_t<readsViews, EventSourceLineView, EventSourceLine>> line;
            if constexpr (readsViews) {
                line = co_await reading->lines.nextView();
            } else {
                line = co_await reading->lines.next();
            }
            if (!line) break;
            auto payload = parser.take(*line);
            if (!payload) continue;
            auto value = decodeEventSourcePayload<T>(*payload, parser.decoder());
            if (!value) continue;
            co_return EventSourceMessage<T>(parser.contextForMessage(payload->bytesSinceLastMessage),
                                            std::move(payload->event), std::move(*value));
        }
        reading->ended = true;
        parser.finish(isTaskCancelled());
    } catch (...) {
        reading->ended = true;
        throw;
    }
    co_return std::nullopt;
}

}  // namespace detail

template <class T, AsyncSequence Lines>
    requires std::is_same_v<AsyncSequenceElement<Lines>, EventSourceLine>
AsyncThrowingStream<EventSourceMessage<T>> messages(Lines lines,
                                                    std::optional<EventSourceMessageParsingContext> resumingFrom,
                                                    const JSONDecoder& decoder) {
    using Reading = detail::EventSourceMessageReading<AsyncIteratorOf<Lines>>;
    auto reading = std::make_shared<Reading>(
        Reading{lines.makeAsyncIterator(), std::make_shared<EventSourceMessageParser>(std::move(resumingFrom), decoder)});
    return AsyncThrowingStream<EventSourceMessage<T>>::unfolding(
        [reading = std::move(reading)] { return detail::nextEventSourceMessage<T>(reading); });
}

}  // namespace nvk
