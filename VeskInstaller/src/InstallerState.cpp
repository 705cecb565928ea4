/*
 * Renders installer states and errors as short diagnostic text, such as "downloading(512, 2048)"
 * for 512 of 2048 bytes. The two halves are independent: a failed state prints its error's domain
 * and code, not the error's longer description.
 */
#include "nvk/InstallerState.h"

namespace nvk {

std::string describe(const InstallerState& state) {
    if (const auto* d = state.asDownloading()) {
        return "downloading(" + std::to_string(d->receivedBytes) + ", " + std::to_string(d->totalBytes) + ")";
    }
    if (state.asExtracting()) return "extracting";
    // Dereferenced without a check because the two cases above have returned: a state case added
    // later needs its own branch before this line.
    const auto& error = state.asFailed()->error;
    if (!error) return "failed";
    return "failed(" + error->domain() + " " + std::to_string(error->code()) + ")";
}

namespace {

std::string_view reasonText(InstallerError::ApplicationBundleInvalid::Reason reason) {
    switch (reason) {
    case InstallerError::ApplicationBundleInvalid::Reason::symbolicLink: return "it is a symbolic link";
    case InstallerError::ApplicationBundleInvalid::Reason::notADirectory: return "it is not a folder";
    case InstallerError::ApplicationBundleInvalid::Reason::executableMissing: return "it holds no executable of its own";
    }
    return "unknown";
}

}  // namespace

std::string InstallerError::errorDescription() const {
    if (const auto* missing = std::get_if<ApplicationBundleMissing>(&value)) {
        return "applicationBundleMissing(mountPoint: " + missing->mountPoint.absoluteString() + ")";
    }
    // std::get throws std::bad_variant_access for another alternative, so a new kind of error
    // needs a branch above.
    const auto& invalid = std::get<ApplicationBundleInvalid>(value);
    return "applicationBundleInvalid(bundle: " + invalid.bundle.absoluteString() +
           ", reason: " + std::string(reasonText(invalid.reason)) + ")";
}

}  // namespace nvk
