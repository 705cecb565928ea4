#pragma once
// Event properties handed down a view subtree: a screen sets them once and
// every view below that reports an analytics event reads them from its
// environment and adds them to the event.
//
//   SettingsScreen{} | eventProperties({{"source", "menu"}})
//   ...
//   const EventProperties& properties = ctx.environment<EventPropertiesKey>();
//
// Where nobody set them the value is the empty map. An inner
// eventProperties(...) replaces the outer map for its subtree (no merge).

#include "nvk/EventProperties.h"
#include "nvk/ui/EnvironmentKeys.h"

#include <utility>

namespace nvk {

struct EventPropertiesKey {
    using Value = EventProperties;
    static Value defaultValue() { return {}; }
};

// Sets the event properties for the modified view's subtree.
inline auto eventProperties(EventProperties properties) {
    return ui::environment<EventPropertiesKey>(std::move(properties));
}

}  // namespace nvk
