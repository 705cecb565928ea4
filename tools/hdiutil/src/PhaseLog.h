#pragma once
// Timestamps of the tool's passes for the installer's benchmark: when
// NVK_INSTALLER_PHASE_LOG names a file, each mark appends one line
// "hdiutil.<name> <unix time ns>" to it, as the installer does for its own
// phases. Without the variable a mark costs one test of a flag.

#include <string_view>

namespace nvk::hdiutil {

void markPhase(std::string_view name);

}  // namespace nvk::hdiutil
