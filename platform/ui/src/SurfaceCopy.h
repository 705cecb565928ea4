#pragma once
// A region of any Cairo surface as a new ARGB32 image, for code that reads
// pixels as 32-bit words whatever format it was handed.

#include <cairo.h>

namespace nvk::ui::detail {

// The width by height pixels of source from (x, y), replacing (not blended
// over) a new ARGB32 image, flushed for reading. The caller destroys it.
inline cairo_surface_t* argb32Copy(cairo_surface_t* source, double x, double y, int width, int height) {
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    return copy;
}

}  // namespace nvk::ui::detail
