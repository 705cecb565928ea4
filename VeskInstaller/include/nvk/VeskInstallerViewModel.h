#pragma once
// Drives one installation: starts the download as soon as it is made,
// turns the download's reports into InstallerState values, runs the disk-
// image steps on the file manager once the image is on disk, hands over to
// the installed browser through the lifecycle, cleans up and terminates.
// Serves the window's Retry and Cancel.
//
// Main executor only. The observable properties (state, downloadTask,
// lastDownloadedDMGLocation) register the view that reads them. Every step
// logs through installerLog() and the milestones track a
// VeskInstallerEvent.
//
// Owned through std::shared_ptr (make()); the download task and the
// clean-up tasks hold it weakly.

#include "nvk/InstallerDependencies.h"
#include "nvk/InstallerDownloadTask.h"
#include "nvk/InstallerState.h"
#include "nvk/URL.h"
#include "nvk/ui/Observation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class VeskInstallerViewModel final : public InstallerDownloadDelegate,
                                     public std::enable_shared_from_this<VeskInstallerViewModel> {
public:
    using Clock = std::function<InstallerState::Date()>;

    // Stores the dependencies and starts the download. diskImageURL is the
    // browser's disk image (the fixed address unless given); clock gives
    // "now" for the installation phase (the system clock unless given).
    static std::shared_ptr<VeskInstallerViewModel> make(InstallerDependencies dependencies,
                                                        std::optional<URL> diskImageURL = std::nullopt,
                                                        Clock clock = nullptr);

    const InstallerState& state() const { return state_.get(); }
    const std::shared_ptr<InstallerDownloadTask>& downloadTask() const { return downloadTask_.get(); }
    const std::optional<URL>& lastDownloadedDMGLocation() const { return lastDownloadedDMGLocation_.get(); }
    const InstallerDependencies& dependencies() const { return dependencies_; }
    const URL& diskImageURL() const { return diskImageURL_; }

    void startDownload();
    void retry();
    void cancel();

    // The window is closing: ends the installation as Cancel does. A
    // download is cancelled (also one that finished but whose completion has
    // not run yet); an installation that has not begun its copy stops after
    // its current step, without opening the browser, and cleans up. One
    // whose copy has begun runs to its end as usual (the browser opened,
    // "Installation finished", the installed event). The caller keeps the
    // main executor running until isSettled() or the lifecycle terminates.
    // record is the info record logged first (a signal ends it so too).
    void endForClosedWindow(const std::string& record = "Installer window closed");
    // No download under way, no installation step or clean-up pending.
    bool isSettled() const;
    // The bundle was copied into an Applications folder.
    bool hasInstalled() const { return hasInstalled_; }
    // How many downloads have been started (the first one and each retry).
    std::uint64_t downloadAttempts() const { return downloadAttempts_; }

    // InstallerDownloadDelegate.
    void downloadDidWriteData(std::int64_t receivedBytes, std::int64_t totalBytes) override;
    void downloadDidFail(ErrorPtr error) override;
    Async<void> downloadDidFinish(URL location) override;

    // Deletes the recorded download, if any.
    Async<void> cleanUpDownloadedDMGIfNeeded();

    // Use make().
    VeskInstallerViewModel(InstallerDependencies dependencies, URL diskImageURL, Clock clock);

private:
    void setLastDownloadedDMGLocation(std::optional<URL> location);
    // The recorded download, which is no longer recorded.
    std::optional<URL> takeLastDownloadedDMGLocation();
    // Deletes a download; on failure it is recorded again for a later
    // clean-up unless a newer one has been recorded meanwhile.
    Async<void> removeDownloadedDMG(URL location);
    // A main-executor task that awaits cleanUpDownloadedDMGIfNeeded() while
    // the view model exists.
    void scheduleCleanUp();
    Async<URL> installApplication(URL application);
    Async<void> detachAfterFailure(URL mountPoint);

    // Counts a running installation or clean-up for as long as it lasts.
    class WorkScope {
    public:
        explicit WorkScope(int& count) : count_(count) { ++count_; }
        ~WorkScope() { --count_; }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        int& count_;
    };

    ui::Observed<InstallerState> state_{InstallerState::downloading(0, 0)};
    ui::Observed<std::shared_ptr<InstallerDownloadTask>> downloadTask_;
    InstallerDependencies dependencies_;
    ui::Observed<std::optional<URL>> lastDownloadedDMGLocation_;
    URL diskImageURL_;
    Clock clock_;
    // Cancel was pressed during the current download attempt.
    bool downloadCancelled_ = false;
    bool windowClosed_ = false;
    bool hasInstalled_ = false;
    std::uint64_t downloadAttempts_ = 0;
    int pendingWork_ = 0;
};

}  // namespace nvk
