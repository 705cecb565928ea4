/*
 * Routes the process's logs into one recording journal and hands out the events added since the
 * last look. The journal is set up on first use, and a counter kept between calls marks how far it
 * has been read.
 */
#include "APICoreTestSupport.h"

#include <mutex>

namespace nvk::test_support {

namespace {

std::size_t& seenEvents() {
    static std::size_t seen = 0;
    return seen;
}

}  // namespace

std::shared_ptr<Journal> apiLogJournal() {
    static const auto journal = [] {
        auto made = std::make_shared<Journal>();
        Log::configure({std::make_shared<RecordingLoggerType>("recording", made)}, {}, {});
        return made;
    }();
    return journal;
}

std::vector<JournalEvent> takeLogEvents(std::string_view logName) {
    const auto events = apiLogJournal()->events();
    std::vector<JournalEvent> result;
    for (std::size_t i = seenEvents(); i < events.size(); ++i) {
        if (events[i].kind == "log" && events[i].logName == logName) result.push_back(events[i]);
    }
    // Moves past events of other logs and kinds too, so asking for one log also discards what the
    // others have written so far.
    seenEvents() = events.size();
    return result;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace nvk::test_support
