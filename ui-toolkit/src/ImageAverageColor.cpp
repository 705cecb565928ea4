/*
 * Computes the average color of an image on the global concurrent executor and can clamp its
 * brightness and saturation. onePixel averages the channels over a surface that argb32Surface has
 * brought into one layout, and averageColor then adjusts the mean in HSB. Alpha is not averaged:
 * the result is opaque, and transparent parts pull it towards black because the channels are
 * premultiplied.
 */
#include "nvk/ImageAverageColor.h"

#include <cairo.h>

#include <cmath>

#include "nvk/GlobalConcurrentExecutor.h"

namespace nvk {

namespace {

// The image's pixels as ARGB32, the one layout read below: an image
// surface in another format (A8, RGB16_565, ...) is drawn onto a new one
// (a new reference either way). Surfaces without pixels give none.
cairo_surface_t* argb32Surface(cairo_surface_t* s) {
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return cairo_surface_reference(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports a failed creation through an error surface rather than null, so the status is
    // checked and the surface is still destroyed.
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

// The one-pixel drawing of the whole image: the mean of each premultiplied
// channel, as bytes.
std::optional<std::array<std::uint8_t, 3>> onePixel(cairo_surface_t* image) {
    cairo_surface_t* s = argb32Surface(image);
    if (!s) return std::nullopt;
    // Cairo requires pending drawing to be flushed before the pixels are read directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || w <= 0 || h <= 0) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    const int stride = cairo_image_surface_get_stride(s);
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes and may exceed 4 * w, so each row is found from the byte pointer
        // and not by counting pixels.
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            sums[0] += (row[x] >> 16) & 0xFF;
            sums[1] += (row[x] >> 8) & 0xFF;
            sums[2] += row[x] & 0xFF;
        }
    }
    cairo_surface_destroy(s);
    std::array<std::uint8_t, 3> out{};
    // Example: red values 255 and 0 over two pixels give 127.5, which rounds to 128. Multiplying
    // as doubles keeps w * h from overflowing an int.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::lround(sums[c] / (static_cast<double>(w) * h)));
    return out;
}

}  // namespace

Async<std::optional<NSColor>> averageColor(std::shared_ptr<const NSImage> image, std::optional<ClosedRange> brightness,
                                           std::optional<ClosedRange> saturation) {
    co_await GlobalConcurrentExecutor::shared().hop();
    auto px = image ? onePixel(image->bitmapSurface()) : std::nullopt;
    if (!px) co_return std::nullopt;
    NSColor color = NSColor::deviceRGB((*px)[0] / 255.0, (*px)[1] / 255.0, (*px)[2] / 255.0, 1);
    NSColor::HSBA hsb = color.hsba().value_or(NSColor::HSBA{0, 0, 0, 1});
    bool changed = false;
    double b = hsb.brightness, s = hsb.saturation;
    if (brightness) {
        auto [lo, hi] = *brightness;
        if (hsb.brightness < lo || hsb.brightness > hi) changed = true;
        // Example: a range of 0.3 to 0.8 turns brightness 0.1 into 0.3 and leaves 0.5 alone.
        b = hsb.brightness < lo ? lo : (hsb.brightness > hi ? hi : hsb.brightness);
    }
    if (saturation) {
        auto [lo, hi] = *saturation;
        if (hsb.saturation < lo) {
            s = lo;
            changed = true;
        } else if (hsb.saturation > hi) {
            s = hi;
            changed = true;
        }
    }
    // A color already within both ranges is returned as computed, without a trip through HSB.
    if (!changed) co_return color;
    co_return NSColor::calibratedHSB(hsb.hue, s, b, 1);
}

}  // namespace nvk
