/*
 * Fetches one file through a URL session and relays progress, result and failure to an installer
 * delegate on the main executor. The constructor makes the session task and attaches
 * SessionDelegate to it; resume() and cancel() only pass through to that task. When the body has
 * arrived, it is either moved to a fresh name in the temporary directory and announced, or, for an
 * error response, held back until completion reports the failure. The installer delegate is held
 * weakly throughout, so a download never keeps it alive.
 */
#include "nvk/DefaultDownloadTask.h"

#include "nvk/FileManager.h"
#include "nvk/InstallerPhaseLog.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"
#include "nvk/UUID.h"

namespace nvk {
namespace {

TaskOptions onMain() { return TaskOptions{.executor = MainExecutor::shared()}; }

}  // namespace

// The task's own URL-session delegate. Its callbacks run one at a time on
// the session's delegate queue; the response error is only touched there.
class DefaultDownloadTask::SessionDelegate final : public URLSessionDownloadDelegate {
public:
    SessionDelegate(std::weak_ptr<InstallerDownloadDelegate> delegate, std::filesystem::path temporaryDirectory)
        : delegate_(std::move(delegate)), temporaryDirectory_(std::move(temporaryDirectory)) {}

    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override {
        // A copy of the weak pointer goes into the closure rather than `this`, because the
        // main-executor task may run after this session delegate is gone.
        auto delegate = delegate_;
        Task<void>(onMain(), [delegate, totalBytesWritten, totalBytesExpectedToWrite]() -> Async<void> {
            if (auto d = delegate.lock()) d->downloadDidWriteData(totalBytesWritten, totalBytesExpectedToWrite);
            co_return;
        });
    }

    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask& task, const URL& location) override {
        // An error page is not the disk image: report the status as the
        // failure at completion instead of handing the body on.
        if (auto response = task.response()) {
            if (auto error = URLError::fromResponse(*response)) {
                // Cloned because the error is local to this block, while didCompleteWithError
                // needs it later. Returning here also skips the move, the "download.end" mark and
                // downloadDidFinish.
                responseError_ = error->clone();
                return;
            }
        }
        URL chosen = location;
        const auto destination = temporaryDirectory_ / makeDownloadFileName();
        // Anything thrown inside, by the removal as well as by the move, ends up in moveError, and
        // `chosen` then keeps the session's location.
        const auto moveError = capture([&] {
            const auto& fileManager = FileManager::defaultManager();
            bool isDirectory = false;
            // The separate link test looks at the entry itself, so a link whose target is missing
            // is cleared away too.
            if (fileManager.fileExists(destination, isDirectory) || std::filesystem::is_symlink(destination)) {
                fileManager.removeItem(destination);
            }
            fileManager.moveItem(location.path(), destination);
        });
        // A failed move is not reported: the session's own file is used.
        if (!moveError) chosen = URL::fileURL(destination.string());
        markInstallerPhase("download.end");
        auto delegate = delegate_;
        Task<void>(onMain(), [delegate, chosen]() -> Async<void> {
            // `d` owns the delegate across the suspension, so it cannot be destroyed while
            // downloadDidFinish is still running.
            if (auto d = delegate.lock()) co_await d->downloadDidFinish(chosen);
        });
    }

    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
        // A transport error takes precedence. With a null `error`, a response error stored earlier
        // still turns the completion into a failure.
        ErrorPtr failure = error ? error : responseError_;
        // Success is silent here, since didFinishDownloadingTo has already queued
        // downloadDidFinish.
        if (!failure) return;
        auto delegate = delegate_;
        Task<void>(onMain(), [delegate, failure]() -> Async<void> {
            if (auto d = delegate.lock()) d->downloadDidFail(failure);
            co_return;
        });
    }

private:
    std::weak_ptr<InstallerDownloadDelegate> delegate_;
    std::filesystem::path temporaryDirectory_;
    // Null unless the response was turned into an error; written when the body arrives, read at
    // completion.
    ErrorPtr responseError_;
};

DefaultDownloadTask::DefaultDownloadTask(const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate)
    : DefaultDownloadTask(url, std::move(delegate), Options{}) {}

DefaultDownloadTask::DefaultDownloadTask(const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate,
                                         Options options) {
    auto session = options.session ? options.session : URLSession::shared();
    auto temporaryDirectory = options.temporaryDirectory
                                  ? *options.temporaryDirectory
                                  : std::filesystem::path(FileManager::defaultManager().temporaryDirectory().path());
    task_ = session->downloadTask(url);
    task_->setMaxFileBytes(options.maxImageBytes);
    auto sessionDelegate = std::make_shared<SessionDelegate>(std::move(delegate), std::move(temporaryDirectory));
    // Attached during construction, so it is in place before a caller can reach resume().
    task_->setDelegate(sessionDelegate);
}

DefaultDownloadTask::~DefaultDownloadTask() = default;

void DefaultDownloadTask::resume() { task_->resume(); }

void DefaultDownloadTask::cancel() { task_->cancel(); }

std::string DefaultDownloadTask::makeDownloadFileName() { return "KavelDownload-" + UUID().uuidString() + ".dmg"; }

}  // namespace nvk
