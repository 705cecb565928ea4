/*
 * Tests how pasteboard contents are divided among readers and how the readers' handlers run. A
 * read turns each item into an object of the first class in reader order that fits, offers the
 * objects to the readers away from the main thread, then runs the handlers one after another on
 * the main thread. The helpers build readers that write what they received into a shared log, so
 * the order and content of its entries show both the division and the sequence.
 */
#include "nvk/PasteboardReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "nvk/BlockingWait.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSImage.h"
#include "nvk/Task.h"
#include "nvk/URL.h"

namespace pasteboard_reader_tests {

using namespace nvk;

struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    // Once an entry arrives off the main thread this stays false, so a single stray call is enough
    // to fail the check.
    bool allOnMain = true;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        allOnMain = allOnMain && MainExecutor::isMainThread();
        entries.push_back(std::move(entry));
    }
};

// The parameters are taken by value so that the coroutine owns them and does not depend on the
// handler's captures or local variables while it is suspended.
Async<void> record(std::shared_ptr<Log> log, std::string entry) {
    log->add(std::move(entry));
    co_return;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

std::shared_ptr<PasteboardReader> urlReader(std::shared_ptr<Log> log, std::string name = "urls") {
    return StandardPasteboardReader<URL>::make([log, name](std::vector<URL> urls) {
        std::vector<std::string> texts;
        for (const auto& u : urls) texts.push_back(u.absoluteString());
        return record(log, name + "(" + joined(texts) + ")");
    });
}

std::shared_ptr<PasteboardReader> stringReader(std::shared_ptr<Log> log, std::string name = "strings") {
    return StandardPasteboardReader<std::string>::make(
        [log, name](std::vector<std::string> strings) { return record(log, name + "(" + joined(strings) + ")"); });
}

std::shared_ptr<PasteboardReader> imageReader(std::shared_ptr<Log> log) {
    return StandardPasteboardReader<std::shared_ptr<NSImage>>::make([log](std::vector<std::shared_ptr<NSImage>> images) {
        return record(log, "images(" + std::to_string(images.size()) + ")");
    });
}

void readAll(const std::shared_ptr<NSPasteboard>& pasteboard, std::vector<std::shared_ptr<PasteboardReader>> readers) {
    // The task starts on the main executor, and the wait ends after the last handler, so callers
    // can inspect the log straight away.
    Task<void> task(TaskOptions{.executor = MainExecutor::shared()},
                    [pasteboard, readers]() { return read(pasteboard, readers); });
    blockingWait(task);
}

// Several entries make one item with several representations, not several items. That is what lets
// one copied address be read either as a URL or as text.
std::shared_ptr<NSPasteboardItem> item(std::initializer_list<std::pair<std::string_view, std::string>> entries) {
    auto result = std::make_shared<NSPasteboardItem>();
    for (const auto& [type, text] : entries) result->setStringForType(text, type);
    return result;
}

// A copied web address (as address and as text), a text, and a file.
std::shared_ptr<NSPasteboard> mixedPasteboard() {
    auto pasteboard = NSPasteboard::withUniqueName();
    // The first item is the contested one: it fits both URL and string readers, while the second
    // fits only strings.
    pasteboard->writeObjects({
        item({{NSPasteboardTypeURL, "https://quorrel.example/"}, {NSPasteboardTypeString, "https://quorrel.example/"}}),
        item({{NSPasteboardTypeString, "hello"}}),
        item({{NSPasteboardTypeFileURL, "file:///tmp/a.txt"}}),
    });
    return pasteboard;
}

TEST(PasteboardReaderTests, ReaderOrderDecidesAndHandlersRunOnMainInOrder) {
    struct Case {
        const char* name;
        // The readers are built by a function because each case needs a fresh log, which does not
        // exist yet when the table is made.
        std::function<std::vector<std::shared_ptr<PasteboardReader>>(std::shared_ptr<Log>)> readers;
        bool empty;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"urls then strings", [](auto log) { return std::vector{urlReader(log), stringReader(log)}; }, false,
         {"urls(https://quorrel.example/,file:///tmp/a.txt)", "strings(hello)"}},
        {"strings then urls", [](auto log) { return std::vector{stringReader(log), urlReader(log)}; }, false,
         {"strings(https://quorrel.example/,hello)", "urls(file:///tmp/a.txt)"}},
        // A class that matched nothing calls no handler; the others still run.
        {"images unmatched", [](auto log) { return std::vector{imageReader(log), stringReader(log)}; }, false,
         {"strings(https://quorrel.example/,hello)"}},
        // Two readers of one class both keep every object of it.
        {"same class twice",
         [](auto log) { return std::vector{stringReader(log, "a"), urlReader(log), stringReader(log, "b")}; }, false,
         {"a(https://quorrel.example/,hello)", "urls(file:///tmp/a.txt)", "b(https://quorrel.example/,hello)"}},
        {"empty pasteboard", [](auto log) { return std::vector{urlReader(log), stringReader(log), imageReader(log)}; },
         true, {}},
    };
    // With URLs first, the web address and the file both become URLs and only hello is left for
    // the strings. With strings first, the web address becomes text and the URL reader gets the
    // file alone. Comparing the whole vector checks the handler order as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<Log>();
        readAll(c.empty ? NSPasteboard::withUniqueName() : mixedPasteboard(), c.readers(log));
        EXPECT_EQ(log->entries, c.expected);
        EXPECT_TRUE(log->allOnMain);
    }
}

TEST(PasteboardReaderTests, OffersComeFromTheSharedExecutorAndHandlersWaitForEachOther) {
    auto pasteboard = mixedPasteboard();
    auto log = std::make_shared<Log>();
    // A slow first handler: the second starts only after it has finished.
    auto slow = StandardPasteboardReader<URL>::make([log](std::vector<URL>) -> Async<void> {
        log->add("slow start");
        // The handler leaves the main thread and comes back, which gives the next handler a chance
        // to slip in between the two entries if the read did not wait.
        co_await GlobalConcurrentExecutor::shared().hop();
        co_await MainExecutor::shared().hop();
        log->add("slow end");
    });
    // Counts the offers and refuses them all, so it observes the division without keeping
    // anything.
    struct OfferProbe final : PasteboardReader {
        const NSPasteboardReadingClass& readableClass() const override { return NSPasteboardReadingClass::string(); }
        // Objects arrive here whatever their class, so a reader has to check the type itself
        // before it keeps one.
        bool offer(const std::any&) override {
            offeredOnMain = offeredOnMain || MainExecutor::isMainThread();
            ++offers;
            return false;
        }
        Async<void> process() override { co_return; }
        // Atomic, because offers run on another executor than the code that reads the counters
        // afterwards.
        std::atomic<int> offers{0};
        std::atomic<bool> offeredOnMain{false};
    };
    auto probe = std::make_shared<OfferProbe>();
    readAll(pasteboard, {slow, probe, stringReader(log)});
    EXPECT_EQ(log->entries, (std::vector<std::string>{"slow start", "slow end", "strings(hello)"}));
    // Every reader sees every object, whoever keeps it.
    EXPECT_EQ(probe->offers.load(), 3);
    EXPECT_FALSE(probe->offeredOnMain.load());
}

}  // namespace pasteboard_reader_tests
