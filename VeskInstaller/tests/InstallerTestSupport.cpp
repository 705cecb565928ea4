/*
 * Implements the journal and the fakes that the installer tests share. A logger and an analytics
 * service, registered once per process, turn their calls into entries of one journal guarded by a
 * mutex, so that a test can compare logs and events in a single sequence. The fake file manager
 * notes each call, may suspend there until the test releases it, and then throws a scripted error
 * or returns a scripted result. The helpers at the end run the main executor, on which the code
 * under test does its asynchronous work, and build errors from numeric codes.
 */
#include "InstallerTestSupport.h"

#include "nvk/AnalyticsService.h"
#include "nvk/URLError.h"

namespace nvk::test {
namespace {

// Turns log records and assertion failures into journal entries. The logger's name becomes the
// category, which Journal::lines() later filters on; user identity and attributes are dropped.
class JournalLogger final : public LoggerProtocol, public LoggerTypeWithoutSetUp {
public:
    explicit JournalLogger(std::string_view name) : name_(name) {}

    std::string_view name() const override { return name_; }
    void log(LogLevel level, const std::string& message, const ErrorPtr& error, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
             const SourceLocation& location) override {
        Journal::shared().add({std::string(toString(level)), message, error, location.function, std::string(name_)});
    }
    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                const std::optional<LogAttributes>&, const SourceLocation& location) override {
        Journal::shared().add({"assertion", message, error, location.function, std::string(name_)});
    }

private:
    // A view, not a copy: the characters behind the name must outlive the logger.
    std::string_view name_;
};

// Journals plain events only. Events tracked with a double or string value leave no entry, so a
// test cannot see them here.
class JournalAnalytics final : public UnstructuredAnalyticsService {
public:
    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}
    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const std::optional<EventProperties>&,
               const SourceLocation& location) override {
        std::string key = event.analyticsKey();
        const std::string prefix = "quorrel_ios_kavel_installer_";
        // Leaves the event's raw value, so "quorrel_ios_kavel_installer_started" is stored as
        // "started". A key without the prefix is kept whole.
        if (key.rfind(prefix, 0) == 0) key = key.substr(prefix.size());
        Journal::shared().add({"event", key, nullptr, location.function, "installer"});
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}
    void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}
};

}  // namespace

Journal& Journal::shared() {
    // Allocated once and never deleted, so logging that happens late in process shutdown still
    // finds a live journal.
    static Journal* journal = new Journal();
    return *journal;
}

Journal& Journal::installed() {
    // The initializer of a static local runs once, so repeated calls do not configure logging and
    // analytics again. The clear() below stands outside it and runs on every call.
    static const bool once = [] {
        Log::configure({loggerType<JournalLogger>()}, {}, {});
        Analytics::configure({std::make_shared<JournalAnalytics>()});
        return true;
    }();
    (void)once;
    shared().clear();
    return shared();
}

void Journal::add(JournalEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void Journal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<JournalEntry> Journal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> Journal::lines() const {
    std::vector<std::string> out;
    // entries() takes the lock and returns a copy, so the loop runs unlocked. Locking here as well
    // would lock the same non-recursive mutex twice.
    for (const auto& e : entries()) {
        if (e.category == "installer") out.push_back(e.kind + ": " + e.text);
    }
    return out;
}

void FakeFileManager::release() {
    // The continuation is taken out and the member emptied before resuming, because the resumed
    // code may reach another hold and store a new continuation. Resetting afterwards would lose
    // that one. With nothing held, the call does nothing.
    auto held = std::move(held_);
    held_.reset();
    if (held) held->resume();
}

Async<void> FakeFileManager::holdIfAsked(const char* operation) {
    if (operation != holdOperation) co_return;
    // Cleared before suspending, which makes the hold single-use: a later call of the same
    // operation passes straight through.
    holdOperation.clear();
    co_await withCheckedContinuation<void>([this](CheckedContinuation<void> continuation) { held_ = continuation; });
}

Async<URL> FakeFileManager::mountDMG(URL image) {
    calls.push_back("mountDMG " + image.path());
    // The order is record, hold, then fail or succeed. Scripted errors and results are read after
    // the hold, so a test may still change them while the call is suspended.
    co_await holdIfAsked("mountDMG");
    if (mountError) mountError->raise();
    co_return mountPoint;
}

Async<std::optional<URL>> FakeFileManager::findApplicationBundle(URL mount) {
    calls.push_back("findApplicationBundle " + mount.path());
    co_await holdIfAsked("findApplicationBundle");
    if (findError) findError->raise();
    co_return bundle;
}

Async<URL> FakeFileManager::copyApplication(URL application, URL directory) {
    calls.push_back("copyApplication " + application.lastPathComponent() + " " + directory.path());
    co_await holdIfAsked("copyApplication");
    if (!copyErrors.empty()) {
        // Each call uses up one queue entry, and a null entry means that this call succeeds. With
        // {error, null} the first copy throws and the second one works.
        auto error = copyErrors.front();
        copyErrors.pop_front();
        if (error) error->raise();
    }
    co_return directory.appendingPathComponent(application.lastPathComponent(), true);
}

Async<void> FakeFileManager::detachDMG(URL mount) {
    calls.push_back("detachDMG " + mount.path());
    co_await holdIfAsked("detachDMG");
    if (detachError) detachError->raise();
    co_return;
}

Async<void> FakeFileManager::removeItem(URL url) {
    calls.push_back("removeItem " + url.path());
    co_await holdIfAsked("removeItem");
    if (removeError) removeError->raise();
    co_return;
}

Async<URL> FakeFileManager::applicationsDirectory(SearchPathDomainMask domain) {
    // Any domain other than the local one counts as the user's. This operation has no hold point.
    const bool local = domain == SearchPathDomainMask::localDomainMask;
    calls.push_back(std::string("applicationsDirectory ") + (local ? "local" : "user"));
    if (local && localDirectoryError) localDirectoryError->raise();
    if (!local && userDirectoryError) userDirectoryError->raise();
    co_return local ? localApplications : userApplications;
}

void FakeLifecycle::launchApplication(const URL& application) { calls.push_back("launch " + application.path()); }
void FakeLifecycle::hide() { calls.push_back("hide"); }
void FakeLifecycle::terminate() { calls.push_back("terminate"); }

bool runUntilFinished(const Task<void>& task) {
    // A task that ends on another executor posts nothing to the main thread;
    // a main-executor task awaiting it is resumed by a main job, which wakes
    // the wait.
    auto seen = std::make_shared<bool>(false);
    // The flag is shared, not a plain local, so that it still exists if the wait gives up after 30
    // seconds and this task finishes later.
    Task<void>(TaskOptions{.executor = MainExecutor::shared()}, [task, seen]() -> Async<void> {
        co_await task.result();
        *seen = true;
    });
    return MainExecutor::shared().runUntil([&] { return *seen; }, Duration::seconds(30));
}

void drainMainExecutor() { MainExecutor::shared().runUntilIdle(); }

ErrorPtr cocoaError(std::int64_t code) { return std::make_shared<Error>(std::string(kCocoaErrorDomain), code); }
ErrorPtr urlError(std::int64_t code) { return URLError(static_cast<URLError::Code>(code)).clone(); }

}  // namespace nvk::test
