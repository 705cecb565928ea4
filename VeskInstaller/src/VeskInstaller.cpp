/*
 * Creates the installer's services and its view model, either from the standard dependencies with
 * a lifecycle that acts on the whole application or from dependencies the caller supplies.
 */
#include "nvk/VeskInstaller.h"

namespace nvk {

VeskInstaller::VeskInstaller() : globalServices_(std::make_shared<InstallerGlobalServices>()) {
    viewModel_ = VeskInstallerViewModel::make(InstallerDependencies::standard(std::make_shared<DefaultInstallerLifecycle>()));
}

VeskInstaller::VeskInstaller(InstallerDependencies dependencies)
    : globalServices_(std::make_shared<InstallerGlobalServices>()),
      viewModel_(VeskInstallerViewModel::make(std::move(dependencies))) {}

}  // namespace nvk
