#include "nvk/VeskInstallerViewModel.h"

#include "nvk/Analytics.h"
#include "nvk/CocoaError.h"
#include "nvk/ErrorClassification.h"
#include "nvk/InstallerLog.h"
#include "nvk/InstallerPhaseLog.h"
#include "nvk/InstallerURLs.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/VeskInstallerEvent.h"

#include <exception>

namespace nvk {
namespace {

void track(VeskInstallerEvent event, SourceLocation location) {
    Analytics::track(event, {}, std::move(location));
}

bool isConnectionProblem(const ErrorPtr& error) {
    return isNetworkConnectionLost(error) || isNotConnectedToInternet(error) ||
           (error && error->domain() == kURLErrorDomain &&
            error->code() == static_cast<std::int64_t>(URLError::Code::timedOut));
}

bool isNoWritePermission(const ErrorPtr& error) {
    return error && error->domain() == kCocoaErrorDomain && error->code() == CocoaError::fileWriteNoPermission;
}

}  // namespace

std::shared_ptr<VeskInstallerViewModel> VeskInstallerViewModel::make(InstallerDependencies dependencies,
                                                                     std::optional<URL> diskImageURL, Clock clock) {
    auto model = std::make_shared<VeskInstallerViewModel>(std::move(dependencies),
                                                          diskImageURL ? *diskImageURL : URLs::kavelDMG(),
                                                          std::move(clock));
    model->startDownload();
    return model;
}

VeskInstallerViewModel::VeskInstallerViewModel(InstallerDependencies dependencies, URL diskImageURL, Clock clock)
    : dependencies_(std::move(dependencies)), diskImageURL_(std::move(diskImageURL)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void VeskInstallerViewModel::setLastDownloadedDMGLocation(std::optional<URL> location) {
    if (lastDownloadedDMGLocation_.peek() == location) return;
    lastDownloadedDMGLocation_.set(std::move(location));
}

void VeskInstallerViewModel::startDownload() {
    downloadCancelled_ = false;
    ++downloadAttempts_;
    installerLog().info("Starting download", {}, NVK_LOG_SITE("startDownload()"));
    track(VeskInstallerEvent::started, NVK_HERE("startDownload()"));
    // The previous task, if any, is replaced without being cancelled.
    downloadTask_.set(dependencies_.downloadType(diskImageURL_, weak_from_this()));
    if (const auto& task = downloadTask_.peek()) task->resume();
}

void VeskInstallerViewModel::retry() {
    installerLog().info("Retrying download", {}, NVK_LOG_SITE("retry()"));
    if (const auto& task = downloadTask_.peek()) task->cancel();
    state_.set(InstallerState::downloading(0, 0));
    startDownload();
}

void VeskInstallerViewModel::cancel() {
    if (state_.peek().isFailed()) {
        installerLog().info("Cancelling after failure, terminating installer", {}, NVK_LOG_SITE("cancel()"));
        // A lifecycle whose terminate() returns (a host window's) goes on
        // with the steps of a cancel below.
        dependencies_.lifecycle->terminate();
    }
    installerLog().info("Cancelling download", {}, NVK_LOG_SITE("cancel()"));
    // A download that has finished but whose completion has not run yet
    // cannot be cancelled any more; its completion sees this instead.
    if (state_.peek().asDownloading()) downloadCancelled_ = true;
    if (const auto& task = downloadTask_.peek()) task->cancel();
    scheduleCleanUp();
}

void VeskInstallerViewModel::endForClosedWindow(const std::string& record) {
    installerLog().info(record, {}, NVK_LOG_SITE("endForClosedWindow()"));
    windowClosed_ = true;
    if (state_.peek().asDownloading()) cancel();
    // An installation under way stops before its copy or, once the copy has
    // begun, runs to its end (see downloadDidFinish); a failed one has
    // already cleaned up.
}

bool VeskInstallerViewModel::isSettled() const { return pendingWork_ == 0 && !state_.peek().asDownloading(); }

void VeskInstallerViewModel::scheduleCleanUp() {
    std::weak_ptr<VeskInstallerViewModel> weakSelf = weak_from_this();
    ++pendingWork_;
    Task<void>(TaskOptions{.executor = MainExecutor::shared()}, [weakSelf]() -> Async<void> {
        if (auto self = weakSelf.lock()) {
            co_await self->cleanUpDownloadedDMGIfNeeded();
            --self->pendingWork_;
        }
    });
}

void VeskInstallerViewModel::downloadDidWriteData(std::int64_t receivedBytes, std::int64_t totalBytes) {
    state_.set(InstallerState::downloading(receivedBytes, totalBytes));
}

void VeskInstallerViewModel::downloadDidFail(ErrorPtr error) {
    if (isCancellation(error)) {
        installerLog().info("Download cancelled", {.error = error}, NVK_LOG_SITE("downloadDidFail(_:)"));
        track(VeskInstallerEvent::downloadCancelled, NVK_HERE("downloadDidFail(_:)"));
    } else if (isConnectionProblem(error)) {
        installerLog().info("Download connection error or timed out", {.error = error},
                            NVK_LOG_SITE("downloadDidFail(_:)"));
        track(VeskInstallerEvent::downloadConnectionTimeout, NVK_HERE("downloadDidFail(_:)"));
    } else {
        installerLog().error("Download failed", {.error = error}, NVK_LOG_SITE("downloadDidFail(_:)"));
        track(VeskInstallerEvent::downloadFailure, NVK_HERE("downloadDidFail(_:)"));
    }
    state_.set(InstallerState::failed(std::move(error)));
    scheduleCleanUp();
}

Async<URL> VeskInstallerViewModel::installApplication(URL application) {
    const auto& fileManager = dependencies_.fileManager;
    ErrorPtr localFailure;
    try {
        URL directory = co_await fileManager->applicationsDirectory(FileManager::SearchPathDomainMask::localDomainMask);
        co_return co_await fileManager->copyApplication(application, directory);
    } catch (...) {
        localFailure = toError(std::current_exception());
    }
    // No permission for the system-wide folder: install for this user instead.
    if (!isNoWritePermission(localFailure)) localFailure->raise();
    URL directory = co_await fileManager->applicationsDirectory(FileManager::SearchPathDomainMask::userDomainMask);
    co_return co_await fileManager->copyApplication(application, directory);
}

Async<void> VeskInstallerViewModel::detachAfterFailure(URL mountPoint) {
    ErrorPtr failure;
    try {
        co_await dependencies_.fileManager->detachDMG(mountPoint);
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        installerLog().error("Failed to detach DMG after failed installation", {.error = failure},
                             NVK_LOG_SITE("downloadDidFinish(at:)"));
    }
}

Async<void> VeskInstallerViewModel::downloadDidFinish(URL location) {
    // The file manager's calls suspend this coroutine; keep the model alive.
    auto self = shared_from_this();
    markInstallerPhase("install.start");
    const auto fileManager = dependencies_.fileManager;
    const auto lifecycle = dependencies_.lifecycle;

    setLastDownloadedDMGLocation(location);
    if (downloadCancelled_ || windowClosed_) {
        // Cancelled after the transfer ended but before this ran: the same
        // outcome as a cancellation that reached the transfer.
        downloadDidFail(URLError(URLError::Code::cancelled).clone());
        co_return;
    }
    const WorkScope work(pendingWork_);
    installerLog().info("Download finished", {}, NVK_LOG_SITE("downloadDidFinish(at:)"));
    track(VeskInstallerEvent::downloaded, NVK_HERE("downloadDidFinish(at:)"));
    state_.set(InstallerState::extracting(clock_()));
    installerLog().info("Attaching DMG", {}, NVK_LOG_SITE("downloadDidFinish(at:)"));

    std::optional<URL> mountPoint;
    std::optional<URL> installed;
    ErrorPtr failure;
    try {
        mountPoint = co_await fileManager->mountDMG(location);
        if (windowClosed_) throw CancellationError();
        std::optional<URL> application = co_await fileManager->findApplicationBundle(*mountPoint);
        if (!application) {
            installerLog().error("Application bundle missing", {}, NVK_LOG_SITE("downloadDidFinish(at:)"));
            raise(InstallerError::applicationBundleMissing(*mountPoint));
        }
        // The last point at which a closed window stops the installation
        // with nothing changed. Once the copy has begun it runs to its end:
        // it replaces the installed bundle only when complete, and the
        // outcome is then an installation like any other.
        if (windowClosed_) throw CancellationError();
        installed = co_await installApplication(*application);
    } catch (...) {
        failure = toError(std::current_exception());
    }

    if (failure) {
        if (isCancellation(failure)) {
            installerLog().info("Installation cancelled", {.error = failure}, NVK_LOG_SITE("downloadDidFinish(at:)"));
        } else {
            installerLog().error("Installation failed", {.error = failure}, NVK_LOG_SITE("downloadDidFinish(at:)"));
            track(VeskInstallerEvent::extractionFailure, NVK_HERE("downloadDidFinish(at:)"));
        }
        state_.set(InstallerState::failed(failure));
        // Taken before anything suspends: a Retry during the detach records
        // a new download, which is not this flow's to delete.
        const auto download = takeLastDownloadedDMGLocation();
        // An image attached before a later step failed is not left mounted.
        if (mountPoint) co_await detachAfterFailure(*mountPoint);
        if (download) co_await removeDownloadedDMG(*download);
        co_return;
    }

    hasInstalled_ = true;
    lifecycle->launchApplication(*installed);
    lifecycle->hide();
    track(VeskInstallerEvent::installed, NVK_HERE("downloadDidFinish(at:)"));
    installerLog().info("Installation finished", {}, NVK_LOG_SITE("downloadDidFinish(at:)"));
    installerLog().info("Starting clean up", {}, NVK_LOG_SITE("downloadDidFinish(at:)"));

    ErrorPtr cleanUpFailure;
    try {
        co_await fileManager->detachDMG(*mountPoint);
        co_await fileManager->removeItem(location);
        setLastDownloadedDMGLocation(std::nullopt);
    } catch (...) {
        cleanUpFailure = toError(std::current_exception());
    }
    if (cleanUpFailure) {
        installerLog().error("Failed during cleanup", {.error = cleanUpFailure}, NVK_LOG_SITE("downloadDidFinish(at:)"));
        track(VeskInstallerEvent::cleanUpFailure, NVK_HERE("downloadDidFinish(at:)"));
    }
    lifecycle->terminate();
}

std::optional<URL> VeskInstallerViewModel::takeLastDownloadedDMGLocation() {
    auto location = lastDownloadedDMGLocation_.peek();
    setLastDownloadedDMGLocation(std::nullopt);
    return location;
}

Async<void> VeskInstallerViewModel::cleanUpDownloadedDMGIfNeeded() {
    auto self = shared_from_this();
    // Taken before the removal suspends, so that a clean-up running at the
    // same time, or a new download recorded meanwhile, is never confused
    // with this one.
    if (const auto location = takeLastDownloadedDMGLocation()) co_await removeDownloadedDMG(*location);
}

Async<void> VeskInstallerViewModel::removeDownloadedDMG(URL location) {
    auto self = shared_from_this();
    ErrorPtr failure;
    try {
        co_await dependencies_.fileManager->removeItem(location);
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        installerLog().error("Failed to clean up downloaded DMG", {.error = failure},
                             NVK_LOG_SITE("cleanUpDownloadedDMGIfNeeded()"));
        track(VeskInstallerEvent::cleanUpFailure, NVK_HERE("cleanUpDownloadedDMGIfNeeded()"));
        // Still to be deleted, unless a newer download has been recorded.
        if (!lastDownloadedDMGLocation_.peek()) setLastDownloadedDMGLocation(location);
    }
}

}  // namespace nvk
