// Fuzz target for event streams: a response body is outside input. The
// first byte picks where the body is cut into pieces; the rest goes through
// the line splitter, the line classification and the message assembly
// (deltas patched into documents and decoded as JSON values). Besides
// memory safety it checks the splitter's promises: where the body is cut
// changes no line, and no line holds a terminator or bytes that are not
// UTF-8.

#include "QuietTelemetry.h"
#include "nvk/EventSourceLine.h"
#include "nvk/EventSourceLineSplitter.h"
#include "nvk/EventSourceMessage.h"
#include "nvk/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace event_stream_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

// The lines of bytes cut every `step` bytes (0: whole); empty when the
// splitter refused a line.
std::vector<std::string> linesOf(std::span<const std::uint8_t> bytes, std::size_t step) {
    nvk::EventSourceLineSplitter splitter(1 << 16);
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    try {
        if (step == 0) step = bytes.size() + 1;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            splitter.feed(bytes.subspan(at, std::min(step, bytes.size() - at)), collect);
        }
        splitter.finish(collect);
    } catch (const nvk::Error&) {
        lines.clear();
    }
    return lines;
}

}  // namespace event_stream_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace event_stream_fuzz;
    api_client_fuzz::quietLogsAndMetricsOnce();
    if (size < 1 || size > 64 * 1024) return 0;
    const std::size_t step = data[0] % 17;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    const auto lines = linesOf(body, step);
    require(lines == linesOf(body, 0));

    nvk::EventSourceMessageParser parser(std::nullopt, nvk::JSONDecoder());
    for (const auto& raw : lines) {
        require(raw.find_first_of("\r\n") == std::string::npos);
        require(nvk::isWellFormedUTF8(raw));
        try {
            const nvk::EventSourceLine line(raw);
            require(line.raw() == raw);
            auto payload = parser.take(line);
            if (payload) {
                if (auto value = nvk::detail::decodeEventSourcePayload<nvk::JSONValue>(*payload, parser.decoder())) {
                    (void)parser.contextForMessage(payload->bytesSinceLastMessage);
                }
            }
        } catch (const nvk::Error&) {
            // The upgrade line or a failed delta ends the stream.
            return 0;
        }
        if (parser.isDone()) break;
    }
    try {
        parser.finish(false);
    } catch (const nvk::Error&) {
        // A missing done marker.
    }
    return 0;
}
