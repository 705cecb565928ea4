#include "nvk/EventSourceLineSplitter.h"

#include "nvk/Sleep.h"
#include "nvk/UTF8.h"

#include <unicode/utf8.h>

#include <cstring>

namespace nvk {

namespace {
constexpr std::uint8_t kEventStreamByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
constexpr std::size_t kAwaitsBetweenYields = 256;
}  // namespace

std::string EventSourceLineSplitter::LineTooLongError::errorDescription() const {
    return "An event-stream line is longer than " + std::to_string(maximumLineLength) + " bytes";
}

void detail::raiseLineTooLong(std::size_t maximumLineLength) {
    raise(EventSourceLineSplitter::LineTooLongError{maximumLineLength});
}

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
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return false;
}

void EventSourceLineSplitter::append(const char* begin, std::size_t size) {
    if (size > maximumLineLength_ - std::min(maximumLineLength_, partial_.size())) {
        detail::raiseLineTooLong(maximumLineLength_);
    }
    partial_.append(begin, size);
}

std::span<const std::uint8_t> EventSourceLineSplitter::skipByteOrderMark(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    while (byteOrderMarkMatched_ < 3 && taken < bytes.size()) {
        if (bytes[taken] != kEventStreamByteOrderMark[byteOrderMarkMatched_]) {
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
    byteOrderMarkMatched_ = 3;
}

Async<std::optional<EventSourceLine>> EventSourceLineSequence::Iterator::next() {
    const auto collect = [this](std::string_view line) { lines_.emplace_back(line); };
    while (lines_.empty() && !ended_) {
        // Pieces already buffered come at once, each resumption nested in
        // the last where the compiler makes no tail call (the sanitizer
        // builds): a yield now and then keeps the stack flat however long
        // the body.
        if (++awaits_ % kAwaitsBetweenYields == 0) co_await yieldNow();
        auto chunk = co_await body_.next();
        if (!chunk) {
            ended_ = true;
            splitter_.finish(collect);
        } else {
            splitter_.feed(chunk->bytes(), collect);
        }
    }
    if (lines_.empty()) co_return std::nullopt;
    auto raw = std::move(lines_.front());
    lines_.pop_front();
    co_return EventSourceLine(std::move(raw));
}

}  // namespace nvk
