/*
 * Sorts one line of an event stream into a kind by the text before its first colon, and carries
 * the result in a borrowing or an owning form. The EventSourceLineView constructor does the
 * sorting; it keeps views into the caller's bytes, which must therefore outlive it.
 * EventSourceLine runs that constructor over its own stored string and copies the parts out
 * through content(). Its view() goes the other way without sorting again, and what it returns
 * borrows from the EventSourceLine.
 */
#include "nvk/EventSourceLine.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <utility>

namespace nvk {

namespace {

// This is what stands before the first colon when a JSON object opens with this key, so
// {"wss_url":"x"} matches it exactly. White space before the brace or the colon stops the match.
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
    // The ASCII loop stopped at a byte of a multi-byte character, which may itself be white space.
    // Decoding forward records the end of the last character that is not. For "a", U+00A0 and a
    // space (61 C2 A0 20), the loop above drops the 20, and this walk then sets end to 1.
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

// The value must already be without the single space that may follow the colon. The done marker
// counts only as the whole value of a data field; under another name, or with extra characters, it
// stays ordinary text.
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

// The view is built on raw_, since the parameter has been moved from by then. The classified parts
// are copied into content_, so nothing there points into raw_. A line that the view constructor
// rejects makes this constructor fail as well.
EventSourceLine::EventSourceLine(std::string raw) : raw_(std::move(raw)), content_(EmptyLine{}) {
    const EventSourceLineView classified(raw_);
    content_ = classified.content();
    isLineDelimitedJSON_ = classified.isLineDelimitedJSON();
}

EventSourceLine::EventSourceLine(const EventSourceLineView& view)
    : raw_(view.raw()), content_(view.content()), isLineDelimitedJSON_(view.isLineDelimitedJSON()) {}

EventSourceLineView EventSourceLine::view() const noexcept {
    using Kind = EventSourceLineView::Kind;
    // The variant's index is used as the Kind, so the alternatives of Content must stand in the
    // same order as the enumerators of Kind. With the orders out of step, a std::get below could
    // throw out of this noexcept function and end the program.
    const auto kind = static_cast<Kind>(content_.index());
    std::string_view field;
    std::string_view text;
    switch (kind) {
    case Kind::comment: text = std::get<Comment>(content_).text; break;
    case Kind::data: text = std::get<Data>(content_).text; break;
    case Kind::id: text = std::get<Id>(content_).text; break;
    case Kind::event: text = std::get<Event>(content_).text; break;
    case Kind::retry: text = std::get<Retry>(content_).text; break;
    case Kind::unknown:
        field = std::get<Unknown>(content_).field;
        text = std::get<Unknown>(content_).value;
        break;
    case Kind::emptyLine:
    case Kind::done: break;
    }
    return EventSourceLineView(raw_, kind, field, text, isLineDelimitedJSON_);
}

namespace {

using Kind = EventSourceLineView::Kind;

// The field-name classification, as EventSourceLine::content.
Kind fieldKind(std::string_view field, std::string_view value) {
    // Comparing lengths first leaves at most two string comparisons per line. Names are
    // case-sensitive, so "Data" comes out as unknown.
    switch (field.size()) {
    case 2:
        if (field == "id") return Kind::id;
        break;
    case 4:
        if (field == "data") return value == kEventStreamDoneMarker ? Kind::done : Kind::data;
        break;
    case 5:
        if (field == "event") return Kind::event;
        if (field == "retry") return Kind::retry;
        break;
    default: break;
    }
    return Kind::unknown;
}

}  // namespace

EventSourceLineView::EventSourceLineView(std::string_view line) : raw_(line) {
    const auto colon = line.find(':');
    // Without a colon the field part is the whole line.
    const std::string_view field = line.substr(0, colon);
    // This test has to come before the JSON one, which would otherwise accept such an object as
    // ordinary data.
    if (field == kWebSocketUpgradeField) {
        raise(EventSourceLineError{EventSourceLineError::WebSocketUpgrade{std::string(line)}});
    }
    // Cheap first test: once white space is gone a JSON line starts with a
    // brace, and a first byte that is printable ASCII (white space in ASCII
    // is at most ' ') stays first: most field lines start with a letter.
    if (!line.empty() && (line.front() == '{' || static_cast<unsigned char>(line.front()) <= ' ' ||
                          static_cast<unsigned char>(line.front()) >= 0x80)) {
        // Only the outer braces are checked, and nothing is parsed here. A line holding {"a":1}
        // and a trailing space becomes data with text {"a":1}, while raw_ keeps the space. A
        // "data: {...}" line starts with a letter and never gets here.
        const auto trimmed = trimmedWhiteSpace(line);
        if (!trimmed.empty() && trimmed.front() == '{' && trimmed.back() == '}') {
            kind_ = Kind::data;
            text_ = trimmed;
            isLineDelimitedJSON_ = true;
            return;
        }
    }
    if (colon == std::string_view::npos) {
        if (line.empty()) return;
        // A name without a colon has an empty value: "data" alone is data with empty text, never
        // the done marker.
        kind_ = fieldKind(line, {});
        if (kind_ == Kind::unknown) field_ = line;
        return;
    }
    std::string_view value = line.substr(colon + 1);
    // A line that starts with a colon is a comment, and its text keeps any space after that colon.
    if (field.empty()) {
        kind_ = Kind::comment;
        text_ = value;
        return;
    }
    // Just one space belongs to the separator, so "data:  x" with two spaces gives the text " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    kind_ = fieldKind(field, value);
    if (kind_ == Kind::unknown) field_ = field;
    if (kind_ != Kind::done) text_ = value;
}

EventSourceLine::Content EventSourceLineView::content() const {
    using Line = EventSourceLine;
    // Copies the borrowed parts into strings of their own, so the result may outlive the bytes
    // under the view. The return after the switch serves a kind_ outside the enumerators.
    switch (kind_) {
    case Kind::comment: return Line::Comment{std::string(text_)};
    case Kind::data: return Line::Data{std::string(text_)};
    case Kind::id: return Line::Id{std::string(text_)};
    case Kind::event: return Line::Event{std::string(text_)};
    case Kind::retry: return Line::Retry{std::string(text_)};
    case Kind::unknown: return Line::Unknown{std::string(field_), std::string(text_)};
    case Kind::emptyLine: return Line::EmptyLine{};
    case Kind::done: return Line::Done{};
    }
    return Line::EmptyLine{};
}

}  // namespace nvk
