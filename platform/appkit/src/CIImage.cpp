/*
 * Holds a private ARGB32 copy of a cairo image surface, so drawing into the source afterwards does
 * not change the image. Encoded bytes are decoded by NSBitmapImageRep first and then take the same
 * copying path.
 */
#include "nvk/CIImage.h"

#include "nvk/NSImage.h"

#include <cairo.h>

namespace nvk {

std::optional<CIImage> CIImage::withSurface(cairo_surface_t* source) {
    if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    const cairo_format_t format = cairo_image_surface_get_format(source);
    const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
    if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Cairo reports a failed creation through an error surface, not a null pointer, hence the
    // status check.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, source, 0, 0);
    // SOURCE replaces the destination pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    // The shared pointer takes over the copy's one reference and destroys it with the last owner.
    return CIImage(std::shared_ptr<cairo_surface_t>(copy, cairo_surface_destroy));
}

std::optional<CIImage> CIImage::withData(const std::vector<std::uint8_t>& data) {
    auto bitmap = NSBitmapImageRep::withData(data);
    if (!bitmap) return std::nullopt;
    return withSurface(bitmap->surface());
}

Rect CIImage::extent() const {
    return {0, 0, double(cairo_image_surface_get_width(surface_.get())),
            double(cairo_image_surface_get_height(surface_.get()))};
}

}  // namespace nvk
