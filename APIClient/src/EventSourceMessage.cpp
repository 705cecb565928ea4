/*
 * Turns classified stream lines into message payloads and keeps the state needed to resume. take()
 * remembers the event name and counts bytes until a data line arrives, which takeData() handles at
 * once without waiting for an empty line. Events named "ping" and "delta_encoding" yield no
 * payload, while a "delta" is applied as a JSON patch to the document stored for its channel. When
 * the lines run out, finish() decides whether the stream ended properly.
 */
#include "nvk/EventSourceMessage.h"

#include "nvk/AnyAttributeValue.h"
#include "nvk/OptionalHelpers.h"
#include "nvk/URLError.h"

#include "nvk/JSON.h"

#include <string>

namespace nvk {

namespace {

constexpr std::string_view kDeltaLogPrefix = "ios.delta_streaming";

// Absent optional parts are logged as default values, so the same four keys are present for each
// patch. The patch value passes through redacted() before it becomes an attribute.
LogAttributes deltaLogAttributes(const JSONPatch& patch) {
    LogAttributes attributes;
    attributes.emplace("patch.channel", patch.channel);
    attributes.emplace("patch.operation",
                       patch.operation ? LogAttributeValue(std::string(JSONPatch::text(*patch.operation)))
                                       : LogAttributeValue());
    attributes.emplace("patch.path", patch.path ? LogAttributeValue(patch.path->stringValue()) : LogAttributeValue());
    attributes.emplace("patch.value", patch.value ? LogAttributeValue(AnyAttributeValue(
                                                        patch.value->redacted({"o", "p"}).toJSON()))
                                                  : LogAttributeValue());
    return attributes;
}

}  // namespace

const Log& eventSourceLog() {
    // The log is never freed, so the reference stays usable even while other static objects are
    // being destroyed.
    static const Log* log = new Log("event_source");
    return *log;
}

void EventSourceMessageParsingContext::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("eventIndex", eventIndex);
    container.encode("bytesSinceLastMessage", bytesSinceLastMessage);
    container.encodeIfPresent("encodingFormat", encodingFormat);
    auto channels = container.nestedContainer("lastJSONMessageByChannel");
    // Channel numbers become text because they serve as object keys: channel 3 is written under
    // "3".
    for (const auto& [channel, document] : lastJSONMessageByChannel) channels.encode(std::to_string(channel), document);
    if (lastJSONPatch) container.superEncoder("lastJSONPatch").encodeJSON(lastJSONPatch->toJSON());
}

EventSourceMessageParser::EventSourceMessageParser(std::optional<EventSourceMessageParsingContext> resumingFrom,
                                                   JSONDecoder decoder)
    : decoder_(std::move(decoder)), context_(resumingFrom ? std::move(*resumingFrom) : EventSourceMessageParsingContext{}) {}

std::optional<EventSourceMessageParser::Payload> EventSourceMessageParser::take(const EventSourceLineView& line) {
    using Kind = EventSourceLineView::Kind;
    const auto kind = line.kind();
    // Comments and named fields count as non-JSON lines here, which matters to finish(); empty
    // lines count as neither.
    if (kind != Kind::emptyLine) {
        sawNonEmptyLine_ = true;
        if (!line.isLineDelimitedJSON()) sawNonJSONLine_ = true;
    }
    // Counts the raw bytes of each line since the last data line, that one included: "event:
    // delta" and "data: {}" give 12 + 8 = 20.
    byteCount_ += static_cast<std::int64_t>(line.raw().size());
    switch (kind) {
    case Kind::event:
        if (eventName_) {
            eventName_->assign(line.text());
        } else {
            eventName_.emplace(line.text());
        }
        return std::nullopt;
    case Kind::done: done_ = true; return std::nullopt;
    case Kind::data: break;
    default: return std::nullopt;
    }
    // takeData() reads the event name and byte count, so both are reset only afterwards. A second
    // data line in the same event therefore yields its own payload, with no name.
    auto payload = takeData(line.text());
    eventName_.reset();
    byteCount_ = 0;
    return payload;
}

std::optional<EventSourceMessageParser::Payload> EventSourceMessageParser::takeData(std::string_view text) {
    // Counts data lines rather than payloads: pings and encoding notices raise the index too, but
    // the done marker does not.
    ++context_.eventIndex;
    if (eventName_ == "ping") return std::nullopt;
    if (eventName_ == "delta_encoding") {
        // Clearing first means that anything but a JSON string leaves no format, even if an
        // earlier event had set one.
        context_.encodingFormat.reset();
        try {
            const auto value = JSONValue::parse(text);
            if (const auto* format = value.string()) {
                context_.encodingFormat = ResilientCodableEnum<KnownStreamEncodingFormat>(*format);
            }
        } catch (const Error&) {
            // Not JSON: no format.
        }
        return std::nullopt;
    }
    if (eventName_ == "delta") {
        auto document = applyDelta(text);
        return Payload{eventName_, std::move(document), byteCount_};
    }
    return Payload{eventName_, std::string(text), byteCount_};
}

JSONValue EventSourceMessageParser::applyDelta(std::string_view text) {
    JSONPatch delta;
    try {
        delta = JSONPatch::fromJSON(JSONDecoder::parse(text));
    } catch (const Error& error) {
        eventSourceLog().error("Error decoding JSONPatch delta during streaming",
                               {.error = error.clone(), .attributeKeyPrefix = LogText(kDeltaLogPrefix)});
        throw;
    }
    // A delta is completed from the patch before it, and the completed patch is stored in turn. A
    // part given once can thus carry through several later deltas that omit it.
    auto patch = context_.lastJSONPatch ? delta.fillingMissing(*context_.lastJSONPatch) : std::move(delta);
    context_.lastJSONPatch = patch;
    try {
        // The channel is unwrapped inside the try block, so a failure there is logged with the
        // patch's attributes as well.
        const auto channel = unwrap(patch.channel, NVK_HERE("messages(resumingFrom:decoder:)"));
        // The stored document is moved into the patch, so that a document
        // no earlier message still shares is patched in place; one that a
        // message shares has only the containers on the patch's path
        // copied, and a text appended to keeps sharing its bytes with the
        // earlier documents. A failure ends the stream, so a document lost
        // with it is never read again.
        auto* stored = context_.lastJSONMessageByChannel.findMutable(channel);
        // The first patch for a channel is applied to an empty object. The result is both stored
        // and returned.
        if (stored == nullptr) {
            auto patched = patch.apply(JSONValue(JSONValue::Object{}));
            context_.lastJSONMessageByChannel.insert_or_assign(channel, patched);
            return patched;
        }
        *stored = patch.apply(std::move(*stored));
        return *stored;
    } catch (const Error& error) {
        eventSourceLog().error("Error applying JSONPatch diff", {.error = error.clone(),
                                                                  .attributeKeyPrefix = LogText(kDeltaLogPrefix),
                                                                  .attributes = deltaLogAttributes(patch)});
        throw;
    }
}

// Returns a copy of the context, so later lines do not alter what the caller received. The byte
// count comes from the caller, not from byteCount_.
EventSourceMessageParsingContext EventSourceMessageParser::contextForMessage(std::int64_t bytesSinceLastMessage) {
    context_.bytesSinceLastMessage = bytesSinceLastMessage;
    return context_;
}

void EventSourceMessageParser::finish(bool cancelled) const {
    if (cancelled) throw CancellationError();
    // A stream ends properly after a done marker, or when it had lines and each non-empty one was
    // bare JSON. One comment among the JSON lines makes the marker necessary, and a stream with no
    // lines at all counts as a lost connection.
    if (done_ || (sawNonEmptyLine_ && !sawNonJSONLine_)) return;
    eventSourceLog().count("missing_done_message", 1, "ios.",
                           LogMetricOptions{.tags = {{"ios.sse.done_required", StatscTagValue(true)}}});
    throw URLError(URLError::Code::networkConnectionLost);
}

// Only logs and does not throw, so the caller can go on to the next payload. A delta is logged at
// the lower level and without its error.
void EventSourceMessageParser::reportUndecodable(const std::string& typeName, const Payload& payload,
                                                 const Error& error) {
    const std::string message = "Could not decode the expected object " + typeName + ". Continuing";
    if (payload.isDelta()) {
        eventSourceLog().info(message);
    } else {
        eventSourceLog().error(message, {.error = error.clone()});
    }
}

}  // namespace nvk
