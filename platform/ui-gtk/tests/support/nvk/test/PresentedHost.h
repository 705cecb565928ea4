#pragma once

// The window a test's host presents (a sheet, a dialog), waited for on the
// main thread by running the main loop.

#include <functional>
#include <memory>

#include "nvk/ui/GtkHost.h"

namespace nvk::test {

// The one window `presenter` shows over itself, once `ready` holds for it;
// null when no single such window is ready within `seconds`.
std::shared_ptr<ui::GtkHost> presentedHost(ui::GtkHost& presenter, const std::function<bool(ui::GtkHost&)>& ready,
                                           double seconds = 20);

}  // namespace nvk::test
