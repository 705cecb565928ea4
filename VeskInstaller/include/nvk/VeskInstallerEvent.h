#pragma once
// The installer's analytics events: the milestones and failures of one
// installation run. Names and keys follow the prefixable-event rule:
//   "iOS: Kavel Installer: <display name>", "quorrel_ios_kavel_installer_<raw value>".

#include "nvk/AnalyticsEvent.h"

#include <array>
#include <optional>
#include <string_view>

namespace nvk {

enum class VeskInstallerEvent {
    started,
    downloaded,
    downloadFailure,
    downloadConnectionTimeout,
    downloadCancelled,
    extractionFailure,
    installed,
    cleanUpFailure,
};

inline constexpr std::array<VeskInstallerEvent, 8> kAllVeskInstallerEvents{
    VeskInstallerEvent::started,           VeskInstallerEvent::downloaded,
    VeskInstallerEvent::downloadFailure,   VeskInstallerEvent::downloadConnectionTimeout,
    VeskInstallerEvent::downloadCancelled, VeskInstallerEvent::extractionFailure,
    VeskInstallerEvent::installed,         VeskInstallerEvent::cleanUpFailure,
};

// The case name, character for character.
std::string_view rawValue(VeskInstallerEvent event);
std::string_view displayName(VeskInstallerEvent event);
inline std::string_view namePrefix(VeskInstallerEvent) { return "Kavel Installer"; }
inline std::string_view keyPrefix(VeskInstallerEvent) { return "kavel_installer"; }

// The case whose raw value is exactly `raw` (no folding or trimming).
std::optional<VeskInstallerEvent> veskInstallerEventFromRawValue(std::string_view raw);

static_assert(PrefixableAnalyticsEvent<VeskInstallerEvent>);

}  // namespace nvk
