#pragma once
// Reports a view's frame in a coordinate space (global, local or named)
// to a handler after each layout that changed it, on the main thread.

#include <functional>

#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/View.h"

namespace nvk {

ui::View withFrameReader(ui::View content, ui::CoordinateSpace space, std::function<void(const ui::Rect&)> handler);
inline auto readFrame(ui::CoordinateSpace space, std::function<void(const ui::Rect&)> handler) {
    return ui::decorator([space, handler = std::move(handler)](ui::View c) {
        return withFrameReader(std::move(c), space, handler);
    });
}

}  // namespace nvk
