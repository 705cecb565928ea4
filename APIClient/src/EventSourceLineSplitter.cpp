/*
 * Cuts a body that arrives in pieces into lines of well-formed UTF-8, dropping a leading byte
 * order mark. begin() points the splitter at a new piece, partial_ gathers a line that runs over
 * several pieces, and finishLine() gives up what is left when the body ends. The iterator's
 * refill() drives this: it fetches a piece, hands it to begin() and repeats until advance() finds
 * a line. The splitter keeps pointers into the piece, so the iterator holds the piece while its
 * lines are read.
 */
#include "nvk/EventSourceLineSplitter.h"

#include "nvk/UTF8.h"

#include <unicode/utf8.h>

#include <cstring>

namespace nvk {

namespace {
constexpr std::uint8_t kEventStreamByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
}  // namespace

std::string EventSourceLineSplitter::LineTooLongError::errorDescription() const {
    return "An event-stream line is longer than " + std::to_string(maximumLineLength) + " bytes";
}

void detail::raiseLineTooLong(std::size_t maximumLineLength) {
    raise(EventSourceLineSplitter::LineTooLongError{maximumLineLength});
}

// Returns true and leaves out untouched when the text is already well formed; otherwise returns
// false with the repaired copy in out. The text must not lie in out, which is cleared before the
// text is read.
bool detail::repairUTF8(std::string_view text, std::string& out) {
    if (isWellFormedUTF8(text)) return true;
    out.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved i past the ill-formed sequence, so the loop advances and one
        // U+FFFD replaces it: 61 FF 62 becomes "a", U+FFFD, "b".
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return false;
}

void EventSourceLineSplitter::append(const char* begin, std::size_t size) {
    // Comparing with the room left avoids a sum that could overflow, and std::min keeps that room
    // from going below zero. With a maximum of 10 and 8 bytes held, 2 more fit and 3 raise before
    // anything is appended.
    if (size > maximumLineLength_ - std::min(maximumLineLength_, partial_.size())) {
        detail::raiseLineTooLong(maximumLineLength_);
    }
    partial_.append(begin, size);
}

std::string_view EventSourceLineSplitter::checked(std::string_view line) {
    // A repaired line is a view into repaired_, so it holds only until the next line that needs
    // repair.
    return detail::repairUTF8(line, repaired_) ? line : std::string_view(repaired_);
}

void EventSourceLineSplitter::checkPiece(const char* begin) {
    // Every later line of the piece lies in [begin, the last terminator):
    // valid UTF-8 there, cut at ASCII bytes, is valid UTF-8 in every line.
    pieceChecked_ = true;
    // A terminator must remain at or after begin, as the checked range ends at the last one. In
    // "ab\ncd\ref" that is the CR at index 5, so "ef" is left out: its last character may continue
    // in the next piece.
    const auto* lastLF = static_cast<const char*>(::memrchr(begin, '\n', static_cast<std::size_t>(end_ - begin)));
    const char* from = lastLF ? lastLF + 1 : begin;
    const auto* lastCR = static_cast<const char*>(::memrchr(from, '\r', static_cast<std::size_t>(end_ - from)));
    wholeLinesEnd_ = lastCR ? lastCR : lastLF;
    pieceIsUTF8_ = isWellFormedUTF8(std::string_view(begin, static_cast<std::size_t>(wholeLinesEnd_ - begin)));
}

void EventSourceLineSplitter::begin(std::span<const std::uint8_t> piece) {
    // The last line may have been handed out as a view into partial_, so its bytes are cleared
    // only now that the reader has moved on.
    if (partialDelivered_) {
        partialDelivered_ = false;
        partial_.clear();
    }
    if (byteOrderMarkMatched_ < 3) piece = skipByteOrderMark(piece);
    at_ = reinterpret_cast<const char*>(piece.data());
    end_ = at_ + piece.size();
    pieceChecked_ = false;
    pieceIsUTF8_ = false;
    wholeLinesEnd_ = nullptr;
    // A CR ended the previous piece, so an LF here completes the same CRLF and must not make an
    // extra empty line. An empty piece leaves the question open for the next one.
    if (pendingCR_ && at_ != end_) {
        pendingCR_ = false;
        if (*at_ == '\n') ++at_;
    }
    nextCR_ = at_ == end_ ? nullptr
                          : static_cast<const char*>(std::memchr(at_, '\r', static_cast<std::size_t>(end_ - at_)));
}

std::optional<std::string_view> EventSourceLineSplitter::finishLine() {
    if (partialDelivered_) {
        partialDelivered_ = false;
        partial_.clear();
    }
    at_ = end_ = nextCR_ = nullptr;
    pendingCR_ = false;
    // A body that ends inside a possible byte order mark still owes those bytes: EF BB alone
    // becomes the last line and goes through repair. A second call finds partial_ cleared and
    // returns nullopt.
    if (byteOrderMarkMatched_ < 3) flushByteOrderMarkPrefix();
    if (partial_.empty()) return std::nullopt;
    partialDelivered_ = true;
    return checked(partial_);
}

std::span<const std::uint8_t> EventSourceLineSplitter::skipByteOrderMark(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    while (byteOrderMarkMatched_ < 3 && taken < bytes.size()) {
        if (bytes[taken] != kEventStreamByteOrderMark[byteOrderMarkMatched_]) {
            // The bytes matched so far were ordinary text. They may have come in earlier pieces,
            // so they are restored from the constant: for EF BB 41, partial_ gets EF BB and the
            // returned span starts at 41.
            flushByteOrderMarkPrefix();
            return bytes.subspan(taken);
        }
        ++byteOrderMarkMatched_;
        ++taken;
    }
    return bytes.subspan(taken);
}

void EventSourceLineSplitter::flushByteOrderMarkPrefix() {
    append(reinterpret_cast<const char*>(kEventStreamByteOrderMark), byteOrderMarkMatched_);
    // Three also means that the search is over, whether or not a mark was found, so later pieces
    // skip it.
    byteOrderMarkMatched_ = 3;
}

Async<void> EventSourceLineSequence::Iterator::refill() {
    for (;;) {
        // The piece's lines are all read: let it go before waiting.
        piece_ = BodyChunk();
        auto chunk = co_await body_.next();
        if (!chunk) {
            ended_ = true;
            advance();
            co_return;
        }
        // The piece is stored before begin() sees it, since the splitter's pointers must refer to
        // bytes that piece_ holds. If advance() finds no line, the loop fetches more.
        piece_ = std::move(*chunk);
        splitter_.begin(piece_.bytes());
        if (advance()) co_return;
    }
}

}  // namespace nvk
