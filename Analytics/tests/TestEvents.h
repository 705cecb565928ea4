/*
 * Supplies events in two forms: enums described by free functions that are overloaded on the enum
 * type, and CustomEvent, which overrides AnalyticsEvent's methods itself.
 */
#pragma once
// Event types shaped like the system's own, for the tests.

#include "nvk/AnalyticsEvent.h"

#include <string>
#include <string_view>

namespace nvk::test_support {

enum class InstallerEvent { downloadStarted, downloadFailure };

constexpr std::string_view namePrefix(InstallerEvent) { return "Kavel Installer"; }
constexpr std::string_view keyPrefix(InstallerEvent) { return "kavel_installer"; }
constexpr std::string_view displayName(InstallerEvent event) {
    switch (event) {
        case InstallerEvent::downloadStarted: return "Download started";
        case InstallerEvent::downloadFailure: return "Download failed";
    }
    // Reached just for a value outside the enumerators, such as one made by a cast; the result is
    // then an empty view.
    return {};
}
// The raw value keeps the enumerator's spelling and may differ from the display text:
// downloadFailure against "Download failed".
constexpr std::string_view rawValue(InstallerEvent event) {
    switch (event) {
        case InstallerEvent::downloadStarted: return "downloadStarted";
        case InstallerEvent::downloadFailure: return "downloadFailure";
    }
    return {};
}

// Prefixes and names holding the separators themselves; excluded from the
// metrics back-end.
enum class OddEvent { Mixed_Case };
constexpr std::string_view namePrefix(OddEvent) { return "A: B"; }
constexpr std::string_view keyPrefix(OddEvent) { return "a_b"; }
constexpr std::string_view displayName(OddEvent) { return "C: D_E"; }
constexpr std::string_view rawValue(OddEvent) { return "Mixed_Case"; }
constexpr bool isExcludedFromStatsc(OddEvent) { return true; }

// An event that names itself.
struct CustomEvent final : AnalyticsEvent {
    explicit CustomEvent(std::string eventName) : name(std::move(eventName)) {}
    std::string name;
    std::string analyticsName() const override { return "Custom " + name; }
    std::string analyticsKey() const override { return "custom_" + name; }
    // A different exclusion from that of OddEvent, which opts out of Statsc, not Statsig.
    bool isExcludedFromStatsig() const override { return true; }
};

}  // namespace nvk::test_support
