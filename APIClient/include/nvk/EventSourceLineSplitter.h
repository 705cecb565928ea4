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
// The core searches with memchr (LF once a line, CR once a piece while it
// has none) and hands each line out as a view into the
// piece (or, for a line gathered across pieces, into its own buffer), valid
// until the next line is asked for: no copy for a line within one piece.
// UTF-8 is checked once for the whole lines of a piece, then line by line
// only where that check fails. One instance per stream; not thread-safe.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/Async.h"
#include "nvk/BodyChunk.h"
#include "nvk/EventSourceLine.h"

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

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

    // Calls onLine for every line that ends in bytes, in order; each view
    // is valid during the call.
    template <class OnLine>
    void feed(std::span<const std::uint8_t> bytes, OnLine&& onLine);
    // Delivers the bytes after the last terminator, if any, as the last
    // line.
    template <class OnLine>
    void finish(OnLine&& onLine);

    // The same, pulled: begin(piece) hands over the next piece, which must
    // stay alive until nextLine() gives none; nextLine() gives its lines
    // one by one, each valid until the next call of any of these, and none
    // once the piece is used up (its unterminated tail kept for the next
    // piece); finishLine() gives the last line at the end of the stream.
    void begin(std::span<const std::uint8_t> piece);
    std::optional<std::string_view> nextLine();
    std::optional<std::string_view> finishLine();

private:
    // The line [begin, stop) of the piece, its UTF-8 checked.
    std::string_view inPiece(const char* begin, const char* stop);
    // Checks the piece's whole lines from begin, its first, at once.
    void checkPiece(const char* begin);
    // A line made of several pieces, or with invalid UTF-8: checked, and
    // repaired into repaired_ where needed.
    std::string_view checked(std::string_view line);
    void append(const char* begin, std::size_t size);
    std::span<const std::uint8_t> skipByteOrderMark(std::span<const std::uint8_t> bytes);
    // The start of a mark that the stream did not complete is text.
    void flushByteOrderMarkPrefix();

    std::size_t maximumLineLength_;
    // The rest of the current piece.
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    // The piece's next CR, none when it has no more: most streams end
    // their lines with LF alone, so CR is searched once a piece rather
    // than once a line.
    const char* nextCR_ = nullptr;
    // Once the piece's first whole line was asked for: whether the piece's
    // whole lines, up to wholeLinesEnd_, are UTF-8.
    bool pieceChecked_ = false;
    bool pieceIsUTF8_ = false;
    const char* wholeLinesEnd_ = nullptr;
    std::string partial_;
    // partial_ was handed out as a line: cleared at the next call.
    bool partialDelivered_ = false;
    std::string repaired_;
    // How many bytes of a leading byte-order mark have been matched; 3 once
    // the start of the stream is behind.
    std::size_t byteOrderMarkMatched_ = 0;
    bool pendingCR_ = false;
};

// The lines of a body, each classified (EventSourceLine); fails with the
// body's error, LineTooLongError or the web-socket upgrade error. A single
// pass (makeAsyncIterator once).
//
// The iterator holds one piece of the body at a time and cuts its lines as
// they are asked for: a line still in the piece is ready at once (its await
// does not suspend and makes no coroutine frame), and only a line that
// needs the next piece awaits the body. nextView() gives the line
// classified in place, valid until the iterator's next call (no copy);
// next() gives an owned EventSourceLine.
class EventSourceLineSequence {
public:
    using Element = EventSourceLine;
    using Body = AnyAsyncSequence<BodyChunk>;
    explicit EventSourceLineSequence(Body body,
                                     std::size_t maximumLineLength = EventSourceLineSplitter::kDefaultMaximumLineLength)
        : body_(std::move(body)), maximumLineLength_(maximumLineLength) {}

    class Iterator {
        template <class Line>
        class Awaiter;

    public:
        // Awaitables of std::optional<EventSourceLine> and of
        // std::optional<EventSourceLineView>; they must be awaited before
        // the next call.
        Awaiter<EventSourceLine> next();
        Awaiter<EventSourceLineView> nextView();

    private:
        friend class EventSourceLineSequence;
        Iterator(Body::AnyAsyncIterator body, std::size_t maximumLineLength)
            : body_(std::move(body)), splitter_(maximumLineLength) {}

        // Whether the next line (or the end) is known without awaiting.
        bool advance();
        // Reads pieces until the next line (or the end) is known.
        Async<void> refill();

        Body::AnyAsyncIterator body_;
        EventSourceLineSplitter splitter_;
        // The piece the splitter reads: its lines are views into it.
        BodyChunk piece_;
        std::optional<std::string_view> line_;
        bool ended_ = false;
        bool finished_ = false;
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

template <class Line>
class EventSourceLineSequence::Iterator::Awaiter {
public:
    explicit Awaiter(Iterator& iterator) : iterator_(&iterator) {}

    bool await_ready() { return iterator_->advance(); }
    bool await_suspend(std::coroutine_handle<> awaiting) {
        refill_.emplace(iterator_->refill());
        refilling_.emplace(std::move(*refill_).operator co_await());
        return refilling_->await_suspend(awaiting);
    }
    std::optional<Line> await_resume() {
        if (refilling_) refilling_->await_resume();
        if (!iterator_->line_) return std::nullopt;
        // Classified here, so the upgrade error comes from the await.
        if constexpr (std::is_same_v<Line, EventSourceLine>) {
            return EventSourceLine(EventSourceLineView(*iterator_->line_));
        } else {
            return EventSourceLineView(*iterator_->line_);
        }
    }

private:
    Iterator* iterator_;
    std::optional<Async<void>> refill_;
    std::optional<Async<void>::Awaiter> refilling_;
};

inline auto EventSourceLineSequence::Iterator::next() -> Awaiter<EventSourceLine> {
    return Awaiter<EventSourceLine>(*this);
}

inline auto EventSourceLineSequence::Iterator::nextView() -> Awaiter<EventSourceLineView> {
    return Awaiter<EventSourceLineView>(*this);
}

inline std::optional<std::string_view> EventSourceLineSplitter::nextLine() {
    if (partialDelivered_) {
        partialDelivered_ = false;
        partial_.clear();
    }
    if (at_ == end_) return std::nullopt;
    const auto remaining = static_cast<std::size_t>(end_ - at_);
    const auto* lf = static_cast<const char*>(std::memchr(at_, '\n', remaining));
    if (nextCR_ && nextCR_ < at_) nextCR_ = static_cast<const char*>(std::memchr(at_, '\r', remaining));
    const char* cr = nextCR_ && (!lf || nextCR_ < lf) ? nextCR_ : nullptr;
    const char* stop = cr ? cr : lf;
    if (!stop) {
        append(at_, remaining);
        at_ = end_;
        return std::nullopt;
    }
    const char* const begin = at_;
    at_ = stop + 1;
    if (stop == cr) {
        if (at_ == end_) {
            pendingCR_ = true;
        } else if (*at_ == '\n') {
            ++at_;
        }
    }
    if (partial_.empty()) return inPiece(begin, stop);
    append(begin, static_cast<std::size_t>(stop - begin));
    partialDelivered_ = true;
    return checked(partial_);
}

inline std::string_view EventSourceLineSplitter::inPiece(const char* begin, const char* stop) {
    const auto length = static_cast<std::size_t>(stop - begin);
    if (length > maximumLineLength_) detail::raiseLineTooLong(maximumLineLength_);
    if (!pieceChecked_) checkPiece(begin);
    const std::string_view line(begin, length);
    if (pieceIsUTF8_ && stop <= wholeLinesEnd_) return line;
    return checked(line);
}

template <class OnLine>
void EventSourceLineSplitter::feed(std::span<const std::uint8_t> bytes, OnLine&& onLine) {
    begin(bytes);
    while (const auto line = nextLine()) onLine(*line);
}

template <class OnLine>
void EventSourceLineSplitter::finish(OnLine&& onLine) {
    if (const auto line = finishLine()) onLine(*line);
    partialDelivered_ = false;
    partial_.clear();
}

inline bool EventSourceLineSequence::Iterator::advance() {
    if (!ended_) {
        line_ = splitter_.nextLine();
        return line_.has_value();
    }
    if (!finished_) {
        finished_ = true;
        line_ = splitter_.finishLine();
    } else {
        line_.reset();
    }
    return true;
}

}  // namespace nvk
