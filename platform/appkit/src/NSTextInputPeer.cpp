#include "nvk/NSTextInputPeer.h"

#include <cairo.h>

#include <algorithm>

namespace nvk {

namespace {
struct SurfaceState {
    NSTextInputSurface* surface = nullptr;
    // Device space back to the host's drawing coordinates.
    cairo_matrix_t fromDevice{};
};
thread_local SurfaceState currentSurface;
}  // namespace

NSTextInputSurface::Scope::Scope(NSTextInputSurface& surface, cairo_t* cr) {
    currentSurface.surface = &surface;
    cairo_get_matrix(cr, &currentSurface.fromDevice);
    if (cairo_matrix_invert(&currentSurface.fromDevice) != CAIRO_STATUS_SUCCESS) currentSurface.surface = nullptr;
}

NSTextInputSurface::Scope::~Scope() { currentSurface.surface = nullptr; }

namespace {

// bounds in cr's user space, in the surface's drawing coordinates.
Rect toSurface(cairo_t* cr, Rect bounds) {
    double xs[2] = {bounds.minX(), bounds.maxX()};
    double ys[2] = {bounds.minY(), bounds.maxY()};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (double x : xs) {
        for (double y : ys) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            cairo_matrix_transform_point(&currentSurface.fromDevice, &dx, &dy);
            minX = std::min(minX, dx);
            maxX = std::max(maxX, dx);
            minY = std::min(minY, dy);
            maxY = std::max(maxY, dy);
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

bool NSTextInputSurface::reportDrawn(const std::shared_ptr<NSTextView>& view, cairo_t* cr, Rect bounds) {
    if (!currentSurface.surface || !cr || !view) return false;
    // Only the part its clip views show: a line wider than its field (a
    // text view grown with its text) must not reach past the field, where
    // the widget would cover what lies beside it and take its clicks.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double left = std::max(bounds.minX(), x0), top = std::max(bounds.minY(), y0);
    const double right = std::min(bounds.maxX(), x1), bottom = std::min(bounds.maxY(), y1);
    if (right > left && bottom > top) bounds = Rect{left, top, right - left, bottom - top};
    return currentSurface.surface->textViewDrawn(view, toSurface(cr, bounds));
}

void NSTextInputSurface::reportCovered(cairo_t* cr, Rect bounds) {
    if (!currentSurface.surface || !cr) return;
    currentSurface.surface->areaCovered(toSurface(cr, bounds));
}

}  // namespace nvk
