#pragma once
// Lifecycle hooks for declarative views:
//  - onDismantle: runs when the view leaves the hierarchy for good (its
//    hidden AppKit placeholder is dismantled), not on a mere disappearance;
//    the action of the last update is the one that runs;
//  - onFirstAppear: runs on the first appearance of a view identity only;
//  - onScenePhaseChange: the scene phase derived from the window's
//    control-active state (key or active: active; inactive: background),
//    reported as (old, new) on each change of the derived phase. The
//    derived phase is never inactive, so the first report has inactive as
//    its old phase. The target form runs its action when the new phase is
//    the target.
// Main thread only.

#include "nvk/ui/View.h"
#include "nvk/ui/WindowState.h"

#include <functional>

namespace nvk {

ui::View withDismantleAction(ui::View content, std::function<void()> action);
inline auto onDismantle(std::function<void()> action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withDismantleAction(std::move(c), action); });
}

ui::View withFirstAppearAction(ui::View content, std::function<void()> action);
inline auto onFirstAppear(std::function<void()> action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withFirstAppearAction(std::move(c), action); });
}

using ScenePhaseChangeAction = std::function<void(ui::ScenePhase oldPhase, ui::ScenePhase newPhase)>;
ui::View withScenePhaseChangeAction(ui::View content, ScenePhaseChangeAction action);
inline auto onScenePhaseChange(ScenePhaseChangeAction action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withScenePhaseChangeAction(std::move(c), action); });
}
inline auto onScenePhaseChange(ui::ScenePhase target, std::function<void()> action) {
    return onScenePhaseChange([target, action = std::move(action)](ui::ScenePhase, ui::ScenePhase newPhase) {
        if (newPhase == target) action();
    });
}

// The phase a control-active state stands for.
ui::ScenePhase scenePhaseFromControlActiveState(ui::ControlActiveState state);

}  // namespace nvk
