#include "nvk/InstallerState.h"

namespace nvk {

std::string describe(const InstallerState& state) {
    if (const auto* d = state.asDownloading()) {
        return "downloading(" + std::to_string(d->receivedBytes) + ", " + std::to_string(d->totalBytes) + ")";
    }
    if (state.asExtracting()) return "extracting";
    const auto& error = state.asFailed()->error;
    if (!error) return "failed";
    return "failed(" + error->domain() + " " + std::to_string(error->code()) + ")";
}

std::string InstallerError::errorDescription() const {
    const auto& missing = std::get<ApplicationBundleMissing>(value);
    return "applicationBundleMissing(mountPoint: " + missing.mountPoint.absoluteString() + ")";
}

}  // namespace nvk
