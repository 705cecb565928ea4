#include "nvk/InstallerDependencies.h"

#include "nvk/DefaultDownloadTask.h"
#include "nvk/DefaultInstallerFileManager.h"

namespace nvk {

InstallerDependencies InstallerDependencies::standard(std::shared_ptr<InstallerLifecycle> lifecycle) {
    return InstallerDependencies{
        downloadTaskType<DefaultDownloadTask>(),
        std::make_shared<DefaultInstallerFileManager>(InstallerFileManagerConfiguration::fromMainBundle()),
        std::move(lifecycle),
    };
}

InstallerDependencies InstallerDependencies::hostWindow(std::weak_ptr<NSWindow> window,
                                                        std::vector<std::string> launchArguments) {
    return standard(std::make_shared<HostWindowInstallerLifecycle>(std::move(window), std::move(launchArguments)));
}

}  // namespace nvk
