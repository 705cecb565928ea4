#pragma once
// The state of the window a view is shown in, as the host reports it:
// its control-active state (the window is key; the application is active
// with another window key; or neither) and the scene phase (active while
// the application is, inactive while the window shows but the application
// is not, background while the window does not show at all).

#include "nvk/ui/Environment.h"

namespace nvk::ui {

enum class ControlActiveState { key, active, inactive };
enum class ScenePhase { background, inactive, active };

struct ControlActiveStateKey {
    using Value = ControlActiveState;
    static Value defaultValue() { return ControlActiveState::key; }
};
struct ScenePhaseKey {
    using Value = ScenePhase;
    static Value defaultValue() { return ScenePhase::active; }
};

}  // namespace nvk::ui
