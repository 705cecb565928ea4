/*
 * Tells drawing code which appearance to resolve against: the current thread's own if one is set,
 * otherwise the application's. The first is thread-local and needs no lock, while the second is
 * shared between threads behind a mutex.
 */
#include "nvk/NSAppearance.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace nvk {

namespace {
thread_local std::optional<NSAppearance> tCurrentDrawingAppearance;

// The shared application's effective appearance, read from any thread.
struct ApplicationAppearance {
    std::mutex mutex;
    NSAppearance appearance = NSAppearance::aqua();
};
ApplicationAppearance& applicationAppearance() {
    // Not deleted, so threads still drawing while the process exits can read it.
    static auto* shared = new ApplicationAppearance();
    return *shared;
}
}

std::optional<NSAppearance> NSAppearance::named(const std::string& name) {
    if (name == aqua().name || name == darkAqua().name) return NSAppearance{name};
    return std::nullopt;
}

std::optional<std::string> NSAppearance::bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const {
    // Exact names only: no near match is offered.
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    return std::nullopt;
}

NSAppearance NSAppearance::currentDrawingAppearance() {
    if (tCurrentDrawingAppearance) return *tCurrentDrawingAppearance;
    auto& app = applicationAppearance();
    std::lock_guard lock(app.mutex);
    // The copy is made before the lock is released.
    return app.appearance;
}

void NSAppearance::setCurrentDrawingAppearance(std::optional<NSAppearance> appearance) {
    tCurrentDrawingAppearance = std::move(appearance);
}

// Returns the previous value, so a caller can put it back after drawing and nested uses unwind
// correctly.
std::optional<NSAppearance> NSAppearance::exchangeCurrentDrawingAppearance(std::optional<NSAppearance> appearance) {
    return std::exchange(tCurrentDrawingAppearance, std::move(appearance));
}

void NSAppearance::setApplicationAppearance(NSAppearance appearance) {
    auto& app = applicationAppearance();
    std::lock_guard lock(app.mutex);
    app.appearance = std::move(appearance);
}

}  // namespace nvk
