#pragma once
// One line of a server-sent event stream, classified. A stream may carry
// event-stream field lines ("data: ...", "event: ...", comments) or
// line-delimited JSON (a whole line that is a JSON object); every line is
// tried as both. The line arrives without its terminator (see
// EventSourceLineSplitter.h for where lines end). Pure values; any thread.
//
// EventSourceLineView is the same classification made in place: views into
// the text it was made from, valid as long as that text. The stream reads
// its lines so, copying only what a message keeps; EventSourceLine owns its
// text and is copied freely.

#include "nvk/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

// The server's instruction to move the conversation to a web socket: a
// line whose text before its first ":" (the whole line when it has none)
// is exactly `{"wss_url"`.
struct EventSourceLineError {
    static constexpr std::string_view errorDomain = "APIClient.EventSourceLineError";
    struct WebSocketUpgrade {
        std::string raw;
        friend bool operator==(const WebSocketUpgrade&, const WebSocketUpgrade&) = default;
    };
    std::variant<WebSocketUpgrade> value;

    std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
    std::string errorDescription() const { return "webSocketUpgrade"; }
    friend bool operator==(const EventSourceLineError&, const EventSourceLineError&) = default;
};

class EventSourceLineView;

class EventSourceLine {
public:
    // The cases, in this order (the variant's index).
    struct Comment {
        std::string text;
        friend bool operator==(const Comment&, const Comment&) = default;
    };
    struct Data {
        std::string text;
        friend bool operator==(const Data&, const Data&) = default;
    };
    struct Id {
        std::string text;
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct Event {
        std::string text;
        friend bool operator==(const Event&, const Event&) = default;
    };
    // Kept as text: never parsed as a number.
    struct Retry {
        std::string text;
        friend bool operator==(const Retry&, const Retry&) = default;
    };
    struct Unknown {
        std::string field;
        std::string value;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    struct EmptyLine {
        friend bool operator==(EmptyLine, EmptyLine) = default;
    };
    // "data" whose value is exactly "[DONE]".
    struct Done {
        friend bool operator==(Done, Done) = default;
    };
    using Content = std::variant<Comment, Data, Id, Event, Retry, Unknown, EmptyLine, Done>;

    // The field-name classification (exact, case-sensitive names).
    static Content content(std::string_view field, std::string value);

    // Classifies raw (without its terminator). Throws only
    // TypedError<EventSourceLineError> (webSocketUpgrade with raw).
    //  1. `{"wss_url"` before the first colon (or as the whole line when
    //     there is none), compared on the untrimmed line: the upgrade error.
    //  2. Trimmed of Unicode white space (ICU's White_Space), text that
    //     begins with "{" and ends with "}" is a data line with the trimmed
    //     text, flagged as line-delimited JSON (not validated).
    //  3. Otherwise split at the first colon: no colon gives emptyLine for
    //     "" and else a field with an empty value; an empty field name is a
    //     comment (rest unchanged); else one leading space is removed from
    //     the value. Values and names are never trimmed.
    explicit EventSourceLine(std::string raw);
    // The owned copy of a line classified in place.
    explicit EventSourceLine(const EventSourceLineView& view);

    const std::string& raw() const noexcept { return raw_; }
    // This line seen as a view (valid as long as this line).
    EventSourceLineView view() const noexcept;
    const Content& content() const noexcept { return content_; }
    bool isLineDelimitedJSON() const noexcept { return isLineDelimitedJSON_; }

    friend bool operator==(const EventSourceLine&, const EventSourceLine&) = default;

private:
    std::string raw_;
    Content content_;
    bool isLineDelimitedJSON_ = false;
};

// A line classified in place (the rules of EventSourceLine(std::string)):
// no copy, no allocation.
class EventSourceLineView {
public:
    // The cases of EventSourceLine::Content, in the same order.
    enum class Kind : std::uint8_t { comment, data, id, event, retry, unknown, emptyLine, done };

    EventSourceLineView() = default;
    // Throws only TypedError<EventSourceLineError> (webSocketUpgrade).
    explicit EventSourceLineView(std::string_view raw);

    std::string_view raw() const noexcept { return raw_; }
    Kind kind() const noexcept { return kind_; }
    // The field name of an unknown field; empty otherwise.
    std::string_view field() const noexcept { return field_; }
    // The text of comment, data, id, event, retry and unknown; empty
    // otherwise.
    std::string_view text() const noexcept { return text_; }
    bool isLineDelimitedJSON() const noexcept { return isLineDelimitedJSON_; }

    EventSourceLine::Content content() const;

private:
    friend class EventSourceLine;
    EventSourceLineView(std::string_view raw, Kind kind, std::string_view field, std::string_view text, bool isJSON)
        : raw_(raw), field_(field), text_(text), kind_(kind), isLineDelimitedJSON_(isJSON) {}

    std::string_view raw_;
    std::string_view field_;
    std::string_view text_;
    Kind kind_ = Kind::emptyLine;
    bool isLineDelimitedJSON_ = false;
};

}  // namespace nvk
