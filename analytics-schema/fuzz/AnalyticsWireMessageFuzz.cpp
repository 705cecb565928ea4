// Fuzz target for our reader of the analytics schema's binary form: a
// reflection-driven event with nested and repeated messages, and the SPEED
// envelope with its maps. Besides memory safety and bounded nesting
// (ASan/UBSan, libFuzzer's limits), it checks what the kept bytes promise:
// what decodes encodes to bytes that decode to an equal message, with an
// equal hash, and encode to the same bytes again.

#include "nvk/AnalyticsWireMessage.h"

#include "nvk/Error.h"

#include "analytics_event_envelope.pb.h"
#include "quorrel_chat_events.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace analytics_wire_message_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

template <class M>
std::optional<nvk::AnalyticsWireMessage<M>> decoded(std::string_view bytes) {
    try {
        return nvk::AnalyticsWireMessage<M>::decode(bytes);
    } catch (const nvk::Error&) {
        return std::nullopt;
    }
}

// Map entries may come back in another order, so maps compare as values.
template <class M>
void checkRoundTrip(std::string_view input, bool hasMaps) {
    const auto first = decoded<M>(input);
    if (!first) return;
    const auto encoded = first->encode();
    const auto second = decoded<M>(encoded);
    require(second.has_value());
    require(*second == *first);
    require(second->hash() == first->hash());
    if (!hasMaps) require(second->encode() == encoded);
    if (first->unknownBytes.empty()) {
        require(hasMaps || encoded == first->message.SerializeAsString());
    }
}

}  // namespace analytics_wire_message_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace analytics_wire_message_fuzz;
    // The library logs every string that is not UTF-8; the refusal is enough.
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkRoundTrip<protobuf_analytics_events::v1::QuorrelTurnTerminalError>(input, false);
    checkRoundTrip<protobuf_analytics_events::v1::AnalyticsEventEnvelope>(input, true);
    return 0;
}
