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
    return currentSurface.surface->textViewDrawn(view, toSurface(cr, bounds));
}

void NSTextInputSurface::reportCovered(cairo_t* cr, Rect bounds) {
    if (!currentSurface.surface || !cr) return;
    currentSurface.surface->areaCovered(toSurface(cr, bounds));
}

}  // namespace nvk
