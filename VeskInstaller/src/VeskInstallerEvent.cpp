/*
 * Maps installer events to two sets of strings, identifiers and readable names, and turns an
 * identifier back into its event. The way back searches with the forward mapping, so the
 * identifiers are spelled in one place only.
 */
#include "nvk/VeskInstallerEvent.h"

namespace nvk {

std::string_view rawValue(VeskInstallerEvent event) {
    switch (event) {
        case VeskInstallerEvent::started: return "started";
        case VeskInstallerEvent::downloaded: return "downloaded";
        case VeskInstallerEvent::downloadFailure: return "downloadFailure";
        case VeskInstallerEvent::downloadConnectionTimeout: return "downloadConnectionTimeout";
        case VeskInstallerEvent::downloadCancelled: return "downloadCancelled";
        case VeskInstallerEvent::extractionFailure: return "extractionFailure";
        case VeskInstallerEvent::installed: return "installed";
        case VeskInstallerEvent::cleanUpFailure: return "cleanUpFailure";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new event has no case.
    return {};
}

std::string_view displayName(VeskInstallerEvent event) {
    switch (event) {
        case VeskInstallerEvent::started: return "Started";
        case VeskInstallerEvent::downloaded: return "Downloaded";
        case VeskInstallerEvent::downloadFailure: return "Download failed";
        case VeskInstallerEvent::downloadConnectionTimeout: return "Download connection error/timeout";
        case VeskInstallerEvent::downloadCancelled: return "Download cancelled";
        case VeskInstallerEvent::extractionFailure: return "Extraction failed";
        case VeskInstallerEvent::installed: return "Installed";
        case VeskInstallerEvent::cleanUpFailure: return "Cleanup failed";
    }
    return {};
}

std::optional<VeskInstallerEvent> veskInstallerEventFromRawValue(std::string_view raw) {
    // The match is exact: "started" is found, "Started" gives nullopt. A new event must be in this
    // list too, or its identifier won't be recognised.
    for (auto event : kAllVeskInstallerEvents) {
        if (rawValue(event) == raw) return event;
    }
    return std::nullopt;
}

}  // namespace nvk
