#pragma once
// Application analytics events.

#include <optional>
#include <string_view>

namespace nvk {

enum class AppEvent { takeScreenshot, crashed };

std::string_view rawValue(AppEvent event);
std::string_view displayName(AppEvent event);
inline std::string_view namePrefix(AppEvent) { return "App"; }
inline std::string_view keyPrefix(AppEvent) { return "app"; }
// Exactly the two raw values.
std::optional<AppEvent> appEventFromRawValue(std::string_view rawValue);

}  // namespace nvk
