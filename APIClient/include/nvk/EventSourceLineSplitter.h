#pragma once
// Cuts the bytes of an event stream into lines, as the event-stream format
// does:
// - a line ends at CR, at LF or at CRLF; a CR that ends one piece and an LF
//   that starts the next are one terminator, so where the network cuts the
//   body changes nothing;
// - one byte-order mark (EF BB BF) at the very start of the stream is
//   dropped, even when split across pieces;
// - terminators are not part of a line, and an empty line is delivered as
//   one (so `data: [DONE]\r\n` is the done marker and a lone CRLF the
//   empty line);
// - bytes after the last terminator form a last line at finish();
// - bytes that are not UTF-8 become U+FFFD, as the platform's text
//   decoding does.
// A line longer than maximumLineLength bytes fails the stream with
// LineTooLongError rather than growing without bound.
//
// The synchronous core searches with memchr and hands each line out as a
// view that is valid only during the callback. One instance per stream;
// not thread-safe.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/Async.h"
#include "nvk/BodyChunk.h"
#include "nvk/EventSourceLine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvk {

class EventSourceLineSplitter {
public:
    struct LineTooLongError {
        static constexpr std::string_view errorDomain = "APIClient.EventSourceLineSplitter.LineTooLongError";
        std::size_t maximumLineLength = 0;
        std::int64_t errorCode() const { return 1; }
        std::string errorDescription() const;
    };

    static constexpr std::size_t kDefaultMaximumLineLength = 16 * 1024 * 1024;

    explicit EventSourceLineSplitter(std::size_t maximumLineLength = kDefaultMaximumLineLength)
        : maximumLineLength_(maximumLineLength) {}

    // Calls onLine for every line that ends in bytes, in order.
    template <class OnLine>
    void feed(std::span<const std::uint8_t> bytes, OnLine&& onLine);
    // Delivers the bytes after the last terminator, if any, as the last
    // line.
    template <class OnLine>
    void finish(OnLine&& onLine);

private:
    template <class OnLine>
    void deliver(std::string_view line, OnLine& onLine);
    void append(const char* begin, std::size_t size);
    std::span<const std::uint8_t> skipByteOrderMark(std::span<const std::uint8_t> bytes);
    // The start of a mark that the stream did not complete is text.
    void flushByteOrderMarkPrefix();

    std::size_t maximumLineLength_;
    std::string partial_;
    std::string repaired_;
    // How many bytes of a leading byte-order mark have been matched; 3 once
    // the start of the stream is behind.
    std::size_t byteOrderMarkMatched_ = 0;
    bool pendingCR_ = false;
};

// The lines of a body, each classified (EventSourceLine); fails with the
// body's error, LineTooLongError or the web-socket upgrade error. Each
// piece of the body goes to the splitter whole, so a line costs no await
// of its own and a long line no more than its pieces. A single pass
// (makeAsyncIterator once).
class EventSourceLineSequence {
public:
    using Element = EventSourceLine;
    using Body = AnyAsyncSequence<BodyChunk>;
    explicit EventSourceLineSequence(Body body,
                                     std::size_t maximumLineLength = EventSourceLineSplitter::kDefaultMaximumLineLength)
        : body_(std::move(body)), maximumLineLength_(maximumLineLength) {}

    class Iterator {
    public:
        Async<std::optional<EventSourceLine>> next();

    private:
        friend class EventSourceLineSequence;
        Iterator(Body::AnyAsyncIterator body, std::size_t maximumLineLength)
            : body_(std::move(body)), splitter_(maximumLineLength) {}
        Body::AnyAsyncIterator body_;
        EventSourceLineSplitter splitter_;
        std::deque<std::string> lines_;
        std::size_t awaits_ = 0;
        bool ended_ = false;
    };

    Iterator makeAsyncIterator() const { return Iterator(body_.makeAsyncIterator(), maximumLineLength_); }

private:
    Body body_;
    std::size_t maximumLineLength_;
};

// ---- implementation ----------------------------------------------------

namespace detail {
// Whether text is UTF-8 (NUL allowed); else a copy with U+FFFD for every
// maximal invalid subsequence, into out.
bool repairUTF8(std::string_view text, std::string& out);
void raiseLineTooLong(std::size_t maximumLineLength);
}  // namespace detail

template <class OnLine>
void EventSourceLineSplitter::deliver(std::string_view line, OnLine& onLine) {
    if (detail::repairUTF8(line, repaired_)) {
        onLine(line);
    } else {
        onLine(std::string_view(repaired_));
    }
}

template <class OnLine>
void EventSourceLineSplitter::feed(std::span<const std::uint8_t> bytes, OnLine&& onLine) {
    if (byteOrderMarkMatched_ < 3) bytes = skipByteOrderMark(bytes);
    const char* at = reinterpret_cast<const char*>(bytes.data());
    const char* const end = at + bytes.size();
    if (pendingCR_ && at != end) {
        pendingCR_ = false;
        if (*at == '\n') ++at;
    }
    while (at != end) {
        const auto remaining = static_cast<std::size_t>(end - at);
        const auto* lf = static_cast<const char*>(std::memchr(at, '\n', remaining));
        const auto* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>((lf ? lf : end) - at)));
        const char* stop = cr ? cr : lf;
        if (!stop) {
            append(at, remaining);
            return;
        }
        const auto length = static_cast<std::size_t>(stop - at);
        if (partial_.empty()) {
            if (length > maximumLineLength_) detail::raiseLineTooLong(maximumLineLength_);
            deliver(std::string_view(at, length), onLine);
        } else {
            append(at, length);
            deliver(std::string_view(partial_), onLine);
            partial_.clear();
        }
        at = stop + 1;
        if (stop == cr) {
            if (at == end) {
                pendingCR_ = true;
            } else if (*at == '\n') {
                ++at;
            }
        }
    }
}

template <class OnLine>
void EventSourceLineSplitter::finish(OnLine&& onLine) {
    pendingCR_ = false;
    if (byteOrderMarkMatched_ < 3) flushByteOrderMarkPrefix();
    if (partial_.empty()) return;
    deliver(std::string_view(partial_), onLine);
    partial_.clear();
}

}  // namespace nvk
