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

struct InstallerDependencies {
    InstallerDownloadTaskType downloadType;
    std::shared_ptr<InstallerFileManager> fileManager;
    std::shared_ptr<InstallerLifecycle> lifecycle;

    // DefaultDownloadTask and a new DefaultInstallerFileManager configured
    // from the main bundle, with the given lifecycle.
    static InstallerDependencies standard(std::shared_ptr<InstallerLifecycle> lifecycle);
    // The same defaults with a HostWindowInstallerLifecycle for the window.
    static InstallerDependencies hostWindow(std::weak_ptr<NSWindow> window, std::vector<std::string> launchArguments);
};

}  // namespace nvk
