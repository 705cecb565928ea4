/*
 * Assembles what the installer works with: a factory for download tasks, a file manager configured
 * from the main bundle, and the caller's lifecycle. Given a run, downloads are kept inside its
 * folder; hostWindow builds the same set around a lifecycle for an existing window.
 */
#include "nvk/InstallerDependencies.h"

#include "nvk/DefaultDownloadTask.h"
#include "nvk/DefaultInstallerFileManager.h"
#include "nvk/InstallerLeftovers.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionConfiguration.h"

namespace nvk {

namespace {

InstallerDownloadTaskType downloadsIn(const std::shared_ptr<const InstallerRun>& run) {
    // Without a run there is no folder to download into, so tasks use their default options.
    if (!run) return downloadTaskType<DefaultDownloadTask>();
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // The session's download directory and the task's temporary directory are the same run folder,
    // so InstallerRun::finish() removes whatever is left of a download along with it.
    configuration.downloadDirectory = run->folder();
    // The session and the run live as long as the download type.
    DefaultDownloadTask::Options options{URLSession::make(std::move(configuration)), run->folder()};
    // Captured by value: every task made here shares the one session.
    return [options, run](const URL& url,
                          std::weak_ptr<InstallerDownloadDelegate> delegate) -> std::shared_ptr<InstallerDownloadTask> {
        return std::make_shared<DefaultDownloadTask>(url, std::move(delegate), options);
    };
}

}  // namespace

InstallerDependencies InstallerDependencies::standard(std::shared_ptr<InstallerLifecycle> lifecycle,
                                                      std::shared_ptr<const InstallerRun> run) {
    return InstallerDependencies{
        downloadsIn(run),
        std::make_shared<DefaultInstallerFileManager>(InstallerFileManagerConfiguration::fromMainBundle()),
        std::move(lifecycle),
    };
}

InstallerDependencies InstallerDependencies::hostWindow(std::weak_ptr<NSWindow> window,
                                                        std::vector<std::string> launchArguments) {
    return standard(std::make_shared<HostWindowInstallerLifecycle>(std::move(window), std::move(launchArguments)));
}

}  // namespace nvk
