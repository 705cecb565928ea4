#pragma once
// Timestamps of the installation's phases for the benchmark: when the
// environment variable NVK_INSTALLER_PHASE_LOG names a file, each mark
// appends one line "<name> <unix time ns>" to it (the disk-image tool adds
// its own passes to the same file). Without the variable a mark costs one
// test of a flag read once.

#include <string_view>

namespace nvk {

inline constexpr const char* kInstallerPhaseLogVariable = "NVK_INSTALLER_PHASE_LOG";

void markInstallerPhase(std::string_view name);

}  // namespace nvk
