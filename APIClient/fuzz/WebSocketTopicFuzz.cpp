// Fuzz target for the publish/subscribe socket's messages, a server's
// bytes: each input is one received web-socket message, decoded as the
// transport decodes it and turned into topic events. Besides memory safety
// it checks the events' promises: a message's payload is compact JSON of an
// object whose "type" is the message's type, a catch-up holds no more
// messages than its reply had envelopes, and the resume offset is never an
// empty string.

#include "QuietTelemetry.h"
#include "nvk/APICoding.h"
#include "nvk/Error.h"
#include "nvk/WebSocketTopic.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace web_socket_topic_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkMessage(const nvk::WebSocketTopic::Message& message) {
    const auto payload = nvk::JSONValue::parse(std::span<const std::uint8_t>(message.payload));
    require(payload.object() != nullptr);
    const auto type = payload.object()->find("type");
    require(type != payload.object()->end() && type->second.string() && *type->second.string() == message.type);
}

}  // namespace web_socket_topic_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace web_socket_topic_fuzz;
    api_client_fuzz::quietLogsAndMetricsOnce();
    if (size > 65536) return 0;
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    std::optional<nvk::WebSocketElement> element;
    try {
        element = nvk::decodeWebSocketElement(message, nvk::APICoding::decoder());
    } catch (const nvk::Error&) {
        return 0;
    }
    const auto* frames = element->rightValue();
    if (!frames) return 0;
    const auto events = nvk::makeEvents(*frames, nvk::APICoding::encoder());
    std::size_t envelopes = 0;
    for (const auto& frame : *frames) {
        if (const auto* reply = std::get_if<nvk::WebSocketTopic::Frame::Reply>(&frame.value)) {
            if (const auto* subscribe = std::get_if<nvk::WebSocketTopic::Frame::SubscribePayload>(&reply->reply.value)) {
                envelopes += subscribe->catchups.size();
            }
        }
    }
    std::size_t caughtUp = 0;
    std::optional<nvk::WebSocketTopic::ID> offset;
    for (const auto& event : events) {
        if (const auto* live = std::get_if<nvk::WebSocketTopic::Event::Live>(&event.value)) {
            checkMessage(live->message);
        } else {
            for (const auto& caught : std::get<nvk::WebSocketTopic::Event::Catchup>(event.value).messages) checkMessage(caught);
            caughtUp += std::get<nvk::WebSocketTopic::Event::Catchup>(event.value).messages.size();
        }
        offset = nvk::resumeOffset(event, offset);
        require(!offset || !offset->rawValue().empty());
    }
    require(caughtUp <= envelopes);
    require(events.size() <= frames->size());
    return 0;
}
