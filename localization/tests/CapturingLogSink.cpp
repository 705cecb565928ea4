/*
 * Collects log output in memory for tests. Constructing a CapturedLogEntries makes its store the
 * current one, and destroying it empties that slot; the sink appends each message to the current
 * store or drops it when there is none. The slot is shared by the whole process, so only one
 * CapturedLogEntries should be alive at a time.
 */
#include "CapturingLogSink.h"

#include "nvk/OSAllocatedUnfairLock.h"

#include <mutex>

namespace nvk::test_support {

struct CapturedLogEntries::Store {
    std::mutex mutex;
    std::vector<CapturedLogEntry> entries;
};

namespace {

const OSAllocatedUnfairLock<std::shared_ptr<CapturedLogEntries::Store>>& currentStore() {
    // Never deleted, so that code logging during program exit still finds a live lock.
    static const auto* box = new OSAllocatedUnfairLock<std::shared_ptr<CapturedLogEntries::Store>>(nullptr);
    return *box;
}

class CapturingSink final : public LoggerProtocol, public LoggerTypeWithoutSetUp {
public:
    explicit CapturingSink(std::string_view name) : name_(name) {}

    std::string_view name() const override { return name_; }

    void log(LogLevel level, const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>&, const SourceLocation&) override {
        record(level, message);
    }
    void reportAssertionFailure(const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {
        // Assertion failures arrive without a level and are recorded as critical.
        record(LogLevel::critical, message);
    }

private:
    void record(LogLevel level, const std::string& message) const {
        // This shared_ptr keeps the store alive even if its CapturedLogEntries is destroyed on
        // another thread during the append.
        const auto store = currentStore().value();
        if (!store) return;
        std::lock_guard guard(store->mutex);
        store->entries.push_back({std::string(name_), level, message});
    }

    std::string_view name_;
};

}  // namespace

CapturedLogEntries::CapturedLogEntries() : store_(std::make_shared<Store>()) {
    // The static makes logging configuration run once per process; later instances only swap the
    // store.
    static const bool configured = [] {
        Log::configure({loggerType<CapturingSink>()}, {}, {});
        return true;
    }();
    (void)configured;
    currentStore().exchange(store_);
}

CapturedLogEntries::~CapturedLogEntries() { currentStore().exchange(nullptr); }

std::vector<CapturedLogEntry> CapturedLogEntries::entries() const {
    std::lock_guard guard(store_->mutex);
    return store_->entries;
}

std::vector<std::string> CapturedLogEntries::messages(const std::string& logName) const {
    std::vector<std::string> result;
    // entries() returns a copy made under the lock, so filtering holds no lock and keeps the
    // recorded order.
    for (const auto& entry : entries()) {
        if (entry.logName == logName) result.push_back(entry.message);
    }
    return result;
}

}  // namespace nvk::test_support
