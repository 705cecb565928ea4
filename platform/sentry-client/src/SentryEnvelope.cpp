/*
 * Writes and reads Sentry's envelope format: a JSON header line, then for each item a JSON header
 * line followed by its payload. Writing records the payload's size in bytes, and reading uses that
 * size to find where the payload ends. A parsed item keeps its payload as text and holds no event,
 * so it can be written out again without being interpreted.
 */
#include "nvk/SentryEnvelope.h"

#include "nvk/SentryTypes.h"

#include "nvk/JSON.h"

#include <chrono>

namespace nvk::sentry {

// An event is turned into JSON at each call; an item without one gives its stored payload.
std::string EnvelopeItem::text() const { return event ? dumpJSON(event->toJSON()) : payload; }

std::string Envelope::serialized(const std::optional<Dsn>& dsn) const {
    nlohmann::json header = {{"event_id", eventId}};
    if (dsn) header["dsn"] = dsn->text;
    header["sdk"] = {{"name", "norvik.sentry.native"}, {"version", "1.0.0"}};
    std::string out = dumpJSON(header);
    out += '\n';
    for (const auto& item : items) {
        const std::string text = item.text();
        // The length counts bytes without the newline that follows, so a payload may itself hold
        // newlines.
        nlohmann::json itemHeader = {{"type", item.type}, {"length", text.size()}, {"content_type", "application/json"}};
        out += dumpJSON(itemHeader);
        out += '\n';
        out += text;
        out += '\n';
    }
    return out;
}

std::optional<Envelope> Envelope::parse(std::string_view bytes) {
    // Cuts the next line off the front of bytes, without its newline. A last line with no newline
    // is still returned; after it comes nullopt.
    auto takeLine = [&bytes]() -> std::optional<std::string_view> {
        if (bytes.empty()) return std::nullopt;
        const auto newline = bytes.find('\n');
        std::string_view line = bytes.substr(0, newline);
        bytes = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
        return line;
    };
    const auto headerLine = takeLine();
    if (!headerLine) return std::nullopt;
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, and the is_object check refuses it.
    const auto header = nlohmann::json::parse(*headerLine, nullptr, false);
    if (!header.is_object()) return std::nullopt;
    Envelope envelope;
    if (auto it = header.find("event_id"); it != header.end() && it->is_string()) envelope.eventId = *it;
    while (const auto itemLine = takeLine()) {
        if (itemLine->empty()) continue;
        const auto itemHeader = nlohmann::json::parse(*itemLine, nullptr, false);
        if (!itemHeader.is_object() || !itemHeader.contains("type") || !itemHeader["type"].is_string()) {
            return std::nullopt;
        }
        EnvelopeItem item{itemHeader["type"].get<std::string>(), {}};
        if (auto it = itemHeader.find("length"); it != itemHeader.end() && it->is_number_unsigned()) {
            const auto length = it->get<std::size_t>();
            // A payload shorter than announced means a cut envelope, and the whole of it is
            // refused.
            if (length > bytes.size()) return std::nullopt;
            item.payload = std::string(bytes.substr(0, length));
            bytes = bytes.substr(length);
            // For the bytes "{}" and a newline with length 2, the payload is "{}" and the newline
            // is dropped here.
            if (!bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
        } else {
            // Without a usable length the payload is the next line, or empty at the end of the
            // bytes.
            item.payload = std::string(takeLine().value_or(std::string_view()));
        }
        envelope.items.push_back(std::move(item));
    }
    return envelope;
}

}  // namespace nvk::sentry
