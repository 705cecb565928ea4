#pragma once
// Events of the AppKit window a declarative view is shown in. Each
// modifier finds the window with a background window finder, keeps it
// weakly in view state and subscribes to a publisher of it (an empty one
// while no window is known); finding another window subscribes anew and
// ends the old subscription.
//  - onWindowBecameKey: perform on each change of the window's recorded
//    key state to true (a resign and a new become-key; two become-keys in
//    a row count once). With initial, a window already key when found
//    counts as becoming key.
//  - onWindowDidChangeScreen: perform with the window's screen whenever
//    the finder reports a window (none when the view leaves it) and on
//    every screen change of the window.
//  - onWindowVisibilityChanged: perform with each change of the window's
//    recorded visibility (isVisible), the first recorded value included;
//    the subscription sends the current value first.
// The window is never retained. Main thread only.

#include "nvk/NSScreen.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>

namespace nvk {

ui::View withWindowBecameKeyAction(ui::View content, bool initial, std::function<void()> perform);
inline auto onWindowBecameKey(bool initial, std::function<void()> perform) {
    return ui::decorator([initial, perform = std::move(perform)](ui::View c) {
        return withWindowBecameKeyAction(std::move(c), initial, perform);
    });
}

ui::View withWindowScreenAction(ui::View content, std::function<void(const std::shared_ptr<NSScreen>&)> perform);
inline auto onWindowDidChangeScreen(std::function<void(const std::shared_ptr<NSScreen>&)> perform) {
    return ui::decorator([perform = std::move(perform)](ui::View c) { return withWindowScreenAction(std::move(c), perform); });
}

ui::View withWindowVisibilityAction(ui::View content, bool initial, std::function<void(bool)> perform);
inline auto onWindowVisibilityChanged(bool initial, std::function<void(bool)> perform) {
    return ui::decorator([initial, perform = std::move(perform)](ui::View c) {
        return withWindowVisibilityAction(std::move(c), initial, perform);
    });
}

}  // namespace nvk
