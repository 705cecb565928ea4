#include "nvk/NSAppearance.h"

#include <algorithm>

namespace nvk {

namespace {
thread_local std::optional<NSAppearance> tCurrentDrawingAppearance;
}

std::optional<NSAppearance> NSAppearance::named(const std::string& name) {
    if (name == aqua().name || name == darkAqua().name) return NSAppearance{name};
    return std::nullopt;
}

std::optional<std::string> NSAppearance::bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const {
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    return std::nullopt;
}

NSAppearance NSAppearance::currentDrawingAppearance() { return tCurrentDrawingAppearance.value_or(aqua()); }

void NSAppearance::setCurrentDrawingAppearance(NSAppearance appearance) { tCurrentDrawingAppearance = std::move(appearance); }

}  // namespace nvk
