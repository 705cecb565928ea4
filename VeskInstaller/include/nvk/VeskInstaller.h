#pragma once
// The installer application value: runs the start-up (shared services,
// then the installer's dependencies and its view model, whose creation
// starts the download) before any window exists, and keeps both for the
// life of the process. Main thread only.

#include "nvk/InstallerDependencies.h"
#include "nvk/InstallerGlobalServices.h"
#include "nvk/VeskInstallerViewModel.h"

#include <memory>

namespace nvk {

class VeskInstaller {
public:
    // The standard start-up: a DefaultInstallerLifecycle and the default
    // download task and file manager.
    VeskInstaller();
    // The same start-up with the given collaborators.
    explicit VeskInstaller(InstallerDependencies dependencies);

    const std::shared_ptr<InstallerGlobalServices>& globalServices() const { return globalServices_; }
    const std::shared_ptr<VeskInstallerViewModel>& viewModel() const { return viewModel_; }

private:
    std::shared_ptr<InstallerGlobalServices> globalServices_;
    std::shared_ptr<VeskInstallerViewModel> viewModel_;
};

}  // namespace nvk
