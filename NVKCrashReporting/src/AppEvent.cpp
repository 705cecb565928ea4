/*
 * Converts app events to raw and display names, and raw names back to events; the lookup is
 * case-sensitive, so "Crashed" gives no event.
 */
#include "nvk/AppEvent.h"

namespace nvk {

std::string_view rawValue(AppEvent event) {
    return event == AppEvent::crashed ? "crashed" : "take_screenshot";
}

std::string_view displayName(AppEvent event) {
    return event == AppEvent::crashed ? "Crashed" : "Take Screenshot";
}

std::optional<AppEvent> appEventFromRawValue(std::string_view rawValue) {
    if (rawValue == "take_screenshot") return AppEvent::takeScreenshot;
    if (rawValue == "crashed") return AppEvent::crashed;
    return std::nullopt;
}

}  // namespace nvk
