#pragma once
// Whether the window that holds a view shows as the active one: true
// exactly when the control-active state is `key`. Writing true sets `key`,
// false sets `inactive` (an `active` window that is not key reads false).

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"
#include "nvk/ui/WindowState.h"

namespace nvk {

inline bool windowAppearsActive(const ui::EnvironmentValues& env) {
    return env.get<ui::ControlActiveStateKey>() == ui::ControlActiveState::key;
}
// In a body: records the dependency on the control-active state.
inline bool windowAppearsActive(ui::ViewContext& ctx) {
    return ctx.environment<ui::ControlActiveStateKey>() == ui::ControlActiveState::key;
}
inline void setWindowAppearsActive(ui::EnvironmentValues& env, bool active) {
    env.set<ui::ControlActiveStateKey>(active ? ui::ControlActiveState::key : ui::ControlActiveState::inactive);
}
// Sets it for a subtree.
inline auto windowAppearsActive(bool active) {
    return ui::environment<ui::ControlActiveStateKey>(active ? ui::ControlActiveState::key
                                                             : ui::ControlActiveState::inactive);
}

}  // namespace nvk
