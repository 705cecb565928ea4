#include "nvk/EventSourceLine.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <utility>

namespace nvk {

namespace {

constexpr std::string_view kWebSocketUpgradeField = R"({"wss_url")";
constexpr std::string_view kEventStreamDoneMarker = "[DONE]";

// The line without Unicode white space (and line breaks) at either end.
// Bytes that are not UTF-8 are not white space.
std::string_view trimmedWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    // ASCII at the end is the common case; past a multi-byte character
    // the end is found by walking forward from the start.
    std::int32_t end = length;
    while (end > start && bytes[end - 1] < 0x80 && u_isUWhiteSpace(bytes[end - 1])) --end;
    if (end > start && bytes[end - 1] >= 0x80) {
        std::int32_t at = start;
        std::int32_t lastEnd = start;
        while (at < length) {
            UChar32 c = 0;
            U8_NEXT(bytes, at, length, c);
            if (c < 0 || !u_isUWhiteSpace(c)) lastEnd = at;
        }
        end = lastEnd;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

EventSourceLine::Content EventSourceLine::content(std::string_view field, std::string value) {
    if (field == "data") {
        if (value == kEventStreamDoneMarker) return Done{};
        return Data{std::move(value)};
    }
    if (field == "id") return Id{std::move(value)};
    if (field == "event") return Event{std::move(value)};
    if (field == "retry") return Retry{std::move(value)};
    return Unknown{std::string(field), std::move(value)};
}

EventSourceLine::EventSourceLine(std::string raw) : raw_(std::move(raw)), content_(EmptyLine{}) {
    const std::string_view line = raw_;
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    if (colon != std::string_view::npos && field == kWebSocketUpgradeField) {
        raise(EventSourceLineError{EventSourceLineError::WebSocketUpgrade{raw_}});
    }
    // Cheap first test: a JSON line has a brace at one end or the other
    // once white space is gone, and most field lines start with a letter.
    if (!line.empty() && (line.front() == '{' || line.back() == '}' || static_cast<unsigned char>(line.front()) <= ' ' ||
                          static_cast<unsigned char>(line.front()) >= 0x80)) {
        const auto trimmed = trimmedWhiteSpace(line);
        if (!trimmed.empty() && trimmed.front() == '{' && trimmed.back() == '}') {
            content_ = Data{std::string(trimmed)};
            isLineDelimitedJSON_ = true;
            return;
        }
    }
    if (colon == std::string_view::npos) {
        if (!line.empty()) content_ = content(line, {});
        return;
    }
    std::string_view value = line.substr(colon + 1);
    if (field.empty()) {
        content_ = Comment{std::string(value)};
        return;
    }
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    content_ = content(field, std::string(value));
}

}  // namespace nvk
