#include "nvk/ImageAverageColor.h"

#include <cairo.h>

#include <cmath>

#include "nvk/GlobalConcurrentExecutor.h"

namespace nvk {

namespace {

// The one-pixel drawing of the whole image: the mean of each premultiplied
// channel, as bytes.
std::optional<std::array<std::uint8_t, 3>> onePixel(cairo_surface_t* s) {
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || w <= 0 || h <= 0) return std::nullopt;
    int stride = cairo_image_surface_get_stride(s);
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            sums[0] += (row[x] >> 16) & 0xFF;
            sums[1] += (row[x] >> 8) & 0xFF;
            sums[2] += row[x] & 0xFF;
        }
    }
    std::array<std::uint8_t, 3> out{};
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
    if (!changed) co_return color;
    co_return NSColor::calibratedHSB(hsb.hue, s, b, 1);
}

}  // namespace nvk
