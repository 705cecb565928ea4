/*
 * Draws SVG data into bitmaps with librsvg and Cairo and wraps the result as a resizable view.
 * SVGOrImage either returns its ready image or asks its loader, which calls the load function it
 * was given. When drawing fails, the SVG's fallback image is used, and if that is null too there
 * is no view.
 */
#include "nvk/SVGImageSource.h"

#include "nvk/PlatformColorAndImage.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

namespace nvk {

ui::View imageView(std::shared_ptr<const NSImage> image) { return imageFromPlatformImage(std::move(image)); }

std::optional<ui::View> SVGLoader::image(const SVG& svg, ui::TemplateRenderingMode mode, std::optional<Size> targetSize,
                                         double displayScale) const {
    auto loaded = load ? load(svg, displayScale, mode, targetSize) : nullptr;
    if (!loaded) return std::nullopt;
    return imageView(loaded) | ui::renderingMode(mode) | ui::resizable(ui::EdgeInsets{}, ui::ResizingMode::stretch);
}

SVGLoader SVGLoader::librsvg() {
    return {[](const SVG& svg, double scale, ui::TemplateRenderingMode mode,
               std::optional<Size> target) -> std::shared_ptr<const NSImage> {
        auto fallback = [&]() -> std::shared_ptr<const NSImage> { return svg.fallbackImage; };
        // Written as a negation so that a NaN scale is refused as well.
        if (!svg.content || !(scale > 0)) return fallback();
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.content->data()),
                                                       svg.content->size(), &error);
        if (!handle) {
            if (error) g_error_free(error);
            return fallback();
        }
        double w = 0, h = 0;
        // Without an intrinsic size in pixels, as with lengths in percent, the logical bounds of
        // the whole document are used; the null id selects the document.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
            RsvgRectangle ink{}, logical{};
            if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
                w = logical.width;
                h = logical.height;
            }
        }
        Size size = target.value_or(Size{w, h});
        // Also catches NaN and a document whose size stayed 0. From here on each early exit must
        // release the handle.
        if (!(size.width > 0) || !(size.height > 0)) {
            g_object_unref(handle);
            return fallback();
        }
        // The declared size is outside input: draw it smaller rather than ask
        // Cairo for gigabytes.
        const double wantedWidth = size.width * scale, wantedHeight = size.height * scale;
        // Two finite numbers can still overflow to infinity when multiplied.
        if (!std::isfinite(wantedWidth) || !std::isfinite(wantedHeight)) {
            g_object_unref(handle);
            return fallback();
        }
        const double maximum = kMaximumRasterSide;
        // One factor serves both axes, so the proportions hold. If the wanted width is twice the
        // maximum and the height equals it, fit is 0.5 and the bitmap is the maximum wide and half
        // of it high.
        const double fit = std::min({1.0, maximum / wantedWidth, maximum / wantedHeight});
        const auto pixels = [&](double wanted) {
            // Rounds up so no part of a pixel is lost, and keeps at least one: 20.4 becomes 21 and
            // 0.2 becomes 1.
            return static_cast<int>(std::clamp(std::ceil(wanted * fit), 1.0, maximum));
        };
        const int pw = pixels(wantedWidth), ph = pixels(wantedHeight);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        // Cairo reports failure through the status of a non-null surface, which still has to be
        // destroyed.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            g_object_unref(handle);
            return fallback();
        }
        cairo_t* cr = cairo_create(surface);
        // The viewport is in bitmap pixels, so librsvg scales the document to fill the surface.
        RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
        bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (error) g_error_free(error);
        cairo_destroy(cr);
        g_object_unref(handle);
        // The image keeps the logical size, not the pixel size: 24 by 24 at scale 2 is a 48 pixel
        // bitmap still shown at 24.
        std::shared_ptr<NSImage> image = ok ? NSImage::withSurface(surface, size) : nullptr;
        // Drops this function's reference whether or not an image was made, so the image must hold
        // its own.
        cairo_surface_destroy(surface);
        if (!image) return fallback();
        image->setTemplate(mode == ui::TemplateRenderingMode::template_);
        return image;
    }};
}

std::optional<ui::View> SVGOrImage::image(double displayScale) const {
    if (auto* i = std::get_if<ImageCase>(&value_)) return i->image;
    const auto& s = std::get<SVGCase>(value_);
    // No target size is given, so the SVG is drawn at its own size.
    return s.loader.image(s.svg, ui::TemplateRenderingMode::template_, std::nullopt, displayScale);
}

}  // namespace nvk
