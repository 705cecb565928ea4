/*
 * Sets up logging and storage for the test process on the first call to either journal accessor.
 * That call creates a temporary folder, points the suites at it and installs two logger types, one
 * per journal. From then on each log call becomes an entry in both journals, which tests read back
 * as copies.
 */
#include "SettingsTestSupport.h"

#include "nvk/LoggerProtocol.h"
#include "nvk/PersonalLogValue.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace nvk::test_support {
namespace {

LogJournal& remoteJournal() {
    // Never deleted, so a logger can still write to it while the process exits.
    static auto* journal = new LogJournal();
    return *journal;
}

// The journal is a template argument because loggers are registered by type; each accessor yields
// a logger class of its own.
template <LogJournal& (*journal)()>
class JournalLogger : public LoggerProtocol, public LoggerTypeWithoutSetUp {
public:
    // Keeps only a view, so the text behind the name must outlive the logger.
    explicit JournalLogger(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    void log(LogLevel level, const std::string& message, const ErrorPtr& error, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>& attributes,
             const SourceLocation& location) override {
        journal().add(
            {std::string(toString(level)), std::string(name_), message, error, location.function, attributes});
    }
    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                const std::optional<LogAttributes>&, const SourceLocation& location) override {
        journal().add({"assertion", std::string(name_), message, error, location.function, {}});
    }

private:
    std::string_view name_;
};

using LocalJournalLogger = JournalLogger<&LogJournal::installed>;

class RemoteJournalLogger final : public JournalLogger<&remoteJournal>, public RemoteLogSink {
public:
    using JournalLogger::JournalLogger;
};

}  // namespace

LogJournal& LogJournal::installed() {
    static LogJournal* journal = [] {
        auto* made = new LogJournal();
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer. Being
        // static, the string can be used by the exit handler, which cannot capture; it is built
        // before the handler is registered and so destroyed after it runs.
        static std::string folder = (std::filesystem::temp_directory_path() / "nvk-settings-XXXXXX").string();
        UserDefaults::setStorageDirectory(::mkdtemp(folder.data()));
        // Every test process makes its own folder: take it away at exit.
        std::atexit([] {
            // With an error code, a failed removal does not throw during exit.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        Log::configure({loggerType<LocalJournalLogger>(), loggerType<RemoteJournalLogger>()}, {}, {});
        return made;
    }();
    return *journal;
}

LogJournal& LogJournal::remote() {
    (void)installed();
    // Fetched after the set-up above, so the remote logger is already in place.
    return remoteJournal();
}

void LogJournal::add(LoggedEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<LoggedEntry> LogJournal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> LogJournal::lines(const std::string& log) const {
    std::vector<std::string> out;
    // Walks a copy that entries() took under the lock. Holding the mutex here as well would
    // deadlock, as it is not recursive.
    for (const auto& entry : entries()) {
        if (entry.log == log) out.push_back(entry.kind + ": " + entry.message);
    }
    return out;
}

void LogJournal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::shared_ptr<UserDefaults> memorySuite() { return UserDefaults::make("test", std::nullopt); }

}  // namespace nvk::test_support
