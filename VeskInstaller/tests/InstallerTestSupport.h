#pragma once
// Test doubles of the installer: one journal that records log records,
// assertion failures and analytics events of the process in call order,
// and fakes of the download task, file manager and lifecycle.

#include "nvk/Analytics.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/InstallerDependencies.h"
#include "nvk/Log.h"
#include "nvk/LoggerProtocol.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/VeskInstallerEvent.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nvk::test {

struct JournalEntry {
    // "info", "error", "assertion" for records; "event" for analytics.
    std::string kind;
    std::string text;  // message, or the event's raw value
    ErrorPtr error;
    std::string function;
    std::string category;
};

class Journal {
public:
    static Journal& shared();
    // Routes the process's logs and analytics here (once per process) and
    // empties the journal.
    static Journal& installed();

    void add(JournalEntry entry);
    void clear();
    std::vector<JournalEntry> entries() const;
    // "info: Starting download", "event: started", ... in call order, for
    // the installer's category only.
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<JournalEntry> entries_;
};

class FakeDownloadTask final : public InstallerDownloadTask {
public:
    FakeDownloadTask(URL taskURL, std::weak_ptr<InstallerDownloadDelegate> taskDelegate)
        : url(std::move(taskURL)), delegate(std::move(taskDelegate)) {}
    void resume() override { ++resumeCount; }
    void cancel() override { ++cancelCount; }

    URL url;
    std::weak_ptr<InstallerDownloadDelegate> delegate;
    int resumeCount = 0;
    int cancelCount = 0;
};

// Records every task it makes.
struct FakeDownloadFactory {
    std::vector<std::shared_ptr<FakeDownloadTask>> tasks;
    InstallerDownloadTaskType type() {
        return [this](const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate) {
            auto task = std::make_shared<FakeDownloadTask>(url, std::move(delegate));
            tasks.push_back(task);
            return std::shared_ptr<InstallerDownloadTask>(task);
        };
    }
};

// Answers each operation with a scripted result (an error to throw, else
// the default success) and records the calls in order, e.g.
// "mountDMG /tmp/x.dmg", "applicationsDirectory local".
class FakeFileManager final : public InstallerFileManager {
public:
    URL mountPoint = URL::fileURL("/Volumes/Kavel");
    std::optional<URL> bundle = URL::fileURL("/Volumes/Kavel/QuorREL Kavel.app", true);
    URL localApplications = URL::fileURL("/Applications", true);
    URL userApplications = URL::fileURL("/home/user/Applications", true);

    ErrorPtr mountError, findError, localDirectoryError, userDirectoryError, detachError, removeError;
    // Per call, in order; an empty queue copies successfully.
    std::deque<ErrorPtr> copyErrors;

    std::vector<std::string> calls;

    // The next call of the operation named here ("copyApplication",
    // "detachDMG", ...) suspends after it is recorded, until release(), so
    // that a test can act while it runs.
    std::string holdOperation;
    bool isHolding() const { return held_.has_value(); }
    void release();

    Async<URL> mountDMG(URL image) override;
    Async<std::optional<URL>> findApplicationBundle(URL mountPoint) override;
    Async<URL> copyApplication(URL application, URL directory) override;
    Async<void> detachDMG(URL mountPoint) override;
    Async<void> removeItem(URL url) override;
    Async<URL> applicationsDirectory(SearchPathDomainMask domain) override;

private:
    Async<void> holdIfAsked(const char* operation);
    std::optional<CheckedContinuation<void>> held_;
};

class FakeLifecycle final : public InstallerLifecycle {
public:
    void launchApplication(const URL& application) override;
    void hide() override;
    void terminate() override;
    std::vector<std::string> calls;
};

// Runs the main executor until task has finished (failure guard: 30 s).
bool runUntilFinished(const Task<void>& task);
// Runs queued main-executor work.
void drainMainExecutor();

ErrorPtr cocoaError(std::int64_t code);
ErrorPtr urlError(std::int64_t code);

}  // namespace nvk::test
