#include "nvk/NSUIToolbelt.h"

#include <cairo.h>

#include <cmath>

namespace nvk {

ColorView::ColorView(Rect frame) : NSView(frame) { setWantsLayer(true); }

void ColorView::setColor(std::optional<NSColor> color) {
    color_ = std::move(color);
    setNeedsDisplay(true);
}

void ColorView::updateLayer() {
    NSView::updateLayer();
    if (layer()) layer()->backgroundColor = color_;
}

std::shared_ptr<NSImage> cropped(const NSImage& image, Rect rect) {
    // A NaN passes every comparison below and an infinite side makes NaN of
    // the edges: neither is a rectangle in the pixel grid.
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height)) {
        return nullptr;
    }
    cairo_surface_t* source = image.bitmapSurface();
    if (!source) return nullptr;
    const double w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    // Core Graphics containment: the whole rectangle inside the pixel grid.
    if (rect.minX() < 0 || rect.minY() < 0 || rect.maxX() > w || rect.maxY() > h || rect.width() <= 0 ||
        rect.height() <= 0) {
        return nullptr;
    }
    // Whole pixels, rounded outwards as Core Graphics crops; the copy keeps
    // the rectangle's own size as its point size.
    const double left = std::floor(rect.minX()), right = std::ceil(rect.maxX());
    const double bottom = std::floor(rect.minY()), top = std::ceil(rect.maxY());
    cairo_surface_t* out =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(right - left), static_cast<int>(top - bottom));
    cairo_t* cr = cairo_create(out);
    // The surface's rows run top-down: the lower-left origin flips.
    cairo_set_source_surface(cr, source, -left, -(h - top));
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto result = NSImage::withSurface(out, {rect.width(), rect.height()});
    cairo_surface_destroy(out);
    return result;
}

std::optional<CIImage> ciImage(const NSImage& image) {
    // The bitmap stands in for the CGImage proposed at the image's size.
    if (auto made = CIImage::withSurface(image.bitmapSurface())) return made;
    if (auto tiff = image.tiffRepresentation()) return CIImage::withData(*tiff);
    return std::nullopt;
}

}  // namespace nvk
