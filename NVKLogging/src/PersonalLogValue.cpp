/*
 * Marks a personal value inside a log message with a pair of control characters, so that one
 * stored message can be rendered with the value or with kPrivateLogValue in its place. Both
 * renderings drop the marks.
 */
#include "nvk/PersonalLogValue.h"

namespace nvk {

namespace {

constexpr char kOpen = '\x1e';
constexpr char kClose = '\x1f';
constexpr std::string_view kMarks("\x1e\x1f", 2);

}  // namespace

std::string personalLogValue(std::string_view value) {
    std::string marked;
    marked.reserve(value.size() + 2);
    marked.push_back(kOpen);
    for (const char c : value) {
        // Marks inside the value are removed, or a value holding kClose would end its region early
        // and leave its tail readable after hiding.
        if (c != kOpen && c != kClose) marked.push_back(c);
    }
    marked.push_back(kClose);
    return marked;
}

bool hasPersonalLogValues(std::string_view message) { return message.find_first_of(kMarks) != std::string_view::npos; }

std::string messageShowingPersonalValues(std::string_view message) {
    std::string shown;
    shown.reserve(message.size());
    for (const char c : message) {
        if (c != kOpen && c != kClose) shown.push_back(c);
    }
    return shown;
}

std::string messageWithoutPersonalValues(std::string_view message) {
    std::string hidden;
    hidden.reserve(message.size());
    std::size_t at = 0;
    while (at < message.size()) {
        const auto mark = message.find_first_of(kMarks, at);
        hidden.append(message.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
        if (mark == std::string_view::npos) break;
        if (message[mark] == kClose) {  // a close without an open: dropped
            at = mark + 1;
            continue;
        }
        hidden.append(kPrivateLogValue);
        // The search is for kClose alone, so a second open inside the region stays hidden. "id
        // \x1e42\x1f ok" yields "id ", the placeholder, then " ok".
        const auto close = message.find(kClose, mark + 1);
        // Unclosed: the rest is hidden.
        if (close == std::string_view::npos) break;
        at = close + 1;
    }
    return hidden;
}

}  // namespace nvk
