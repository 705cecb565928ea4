#pragma once
// The view model's collaborators: how downloads are made, the file manager
// and the lifecycle. One set per view model; it owns the file manager and
// the lifecycle.

#include "nvk/InstallerDownloadTask.h"
#include "nvk/InstallerFileManager.h"
#include "nvk/InstallerLifecycle.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk {

class InstallerRun;

struct InstallerDependencies {
    InstallerDownloadTaskType downloadType;
    std::shared_ptr<InstallerFileManager> fileManager;
    std::shared_ptr<InstallerLifecycle> lifecycle;

    // DefaultDownloadTask and a new DefaultInstallerFileManager configured
    // from the main bundle, with the given lifecycle. With a run, downloads
    // are made in the run's folder (InstallerLeftovers.h), by a session of
    // the default configuration whose download folder that is; without
    // one, on the shared session in the temporary directory.
    static InstallerDependencies standard(std::shared_ptr<InstallerLifecycle> lifecycle,
                                          std::shared_ptr<const InstallerRun> run = nullptr);
    // The same defaults with a HostWindowInstallerLifecycle for the window.
    static InstallerDependencies hostWindow(std::weak_ptr<NSWindow> window, std::vector<std::string> launchArguments);
};

}  // namespace nvk
