#pragma once
// Reports a view's size as if no safe-area insets applied (a view against
// a 28-point title bar reports 28 points more) to a handler after each
// layout that changed it, on the main thread.

#include <functional>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

ui::View withSizeIgnoringSafeAreaReader(ui::View content, std::function<void(const ui::Size&)> handler);
inline auto readSizeIgnoringSafeArea(std::function<void(const ui::Size&)> handler) {
    return ui::decorator([handler = std::move(handler)](ui::View c) {
        return withSizeIgnoringSafeAreaReader(std::move(c), handler);
    });
}

}  // namespace nvk
