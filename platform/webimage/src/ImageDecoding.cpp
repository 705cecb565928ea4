#include "nvk/ImageDecoding.h"

#include "PNGScaledDecoding.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nvk/ContainedCall.h"

namespace nvk {

namespace {

// The size that fits `bound`'s longer side (and kMaximumPixelSide), never
// larger than (w, h); at least one pixel a side.
std::pair<int, int> fittedSize(int w, int h, std::optional<Size> bound) {
    double limit = kMaximumPixelSide;
    if (bound) {
        double b = std::max(bound->width, bound->height);
        if (std::isfinite(b) && b > 0) limit = std::min(limit, b);
    }
    double longer = std::max(w, h);
    if (longer <= limit) return {w, h};
    double f = limit / longer;
    return {std::max(1, static_cast<int>(std::lround(w * f))), std::max(1, static_cast<int>(std::lround(h * f)))};
}

struct Prepared {
    std::optional<Size> bound;
    // The size the header declared, which the loader must keep to.
    ImagePixelSize declared;
    bool refused = false;
};

// A loader announces the size it decodes to before it allocates: one that
// differs from the header read (a GIF frame or a WebP canvas larger than
// declared) or passes the budget is refused: a size of 0 x 0 ends the
// loader before it makes the pixels, and it is fed nothing more.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* p = static_cast<Prepared*>(data);
    const auto area = static_cast<std::int64_t>(width) * height;
    if (width < 1 || height < 1 || area > kMaximumPixelArea || area > p->declared.area()) {
        p->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    auto [w, h] = fittedSize(width, height, p->bound);
    if (w != width || h != height) gdk_pixbuf_loader_set_size(loader, w, h);
}

// Premultiplied ARGB32, as Cairo and NSImage keep pixels.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const guchar* in = src + static_cast<std::ptrdiff_t>(y) * stride;
        auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, in += channels) {
            std::uint32_t a = alpha ? in[3] : 255;
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            out[x] = (a << 24) | (pm(in[0]) << 16) | (pm(in[1]) << 8) | pm(in[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

std::shared_ptr<NSImage> decodeImage(std::span<const std::uint8_t> bytes, std::optional<Size> maxPixelSize) {
    if (bytes.empty() || bytes.size() > kMaximumEncodedBytes) return nullptr;
    const ImageFormat format = imageFormat(bytes);
    const auto declared = declaredPixelSize(bytes);
    if (!declared || declared->width < 1 || declared->height < 1 || declared->area() > kMaximumPixelArea) return nullptr;
    if (format == ImageFormat::png) {
        auto [w, h] = fittedSize(static_cast<int>(declared->width), static_cast<int>(declared->height), maxPixelSize);
        return png_scaled_decoding::decodePNG(bytes, w, h);
    }
    // The loader of the sniffed format only: gdk-pixbuf would otherwise try
    // every loader installed on the machine.
    const char* type = format == ImageFormat::jpeg ? "jpeg" : format == ImageFormat::gif ? "gif" : "webp";
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) return nullptr;
    Prepared prepared{maxPixelSize, *declared};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(nvk::contained<&onSizePrepared>()), &prepared);
    // In pieces, so that a refused image is fed no further.
    constexpr std::size_t kPiece = 64 << 10;
    bool ok = true;
    for (std::size_t at = 0; ok && !prepared.refused && at < bytes.size(); at += kPiece) {
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kPiece, bytes.size() - at), nullptr);
    }
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !prepared.refused;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::shared_ptr<NSImage> image;
    if (pixbuf) {
        if (cairo_surface_t* s = surfaceFromPixbuf(pixbuf)) {
            image = NSImage::withSurface(
                s, Size{static_cast<double>(cairo_image_surface_get_width(s)), static_cast<double>(cairo_image_surface_get_height(s))});
            cairo_surface_destroy(s);
        }
    }
    g_object_unref(loader);
    return image;
}

std::shared_ptr<NSImage> downsampledImage(const std::shared_ptr<NSImage>& image, Size maxPixelSize) {
    if (!image || !image->hasRepresentations()) return image;
    int w = image->pixelWidth(), h = image->pixelHeight();
    auto [tw, th] = fittedSize(w, h, maxPixelSize);
    if (tw == w && th == h) return image;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, static_cast<double>(tw) / w, static_cast<double>(th) / h);
    cairo_set_source_surface(cr, image->bitmapSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto result = NSImage::withSurface(s, Size{static_cast<double>(tw), static_cast<double>(th)});
    cairo_surface_destroy(s);
    return result;
}

namespace {
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> encodedPNGData(const NSImage& image) {
    if (!image.hasRepresentations()) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (cairo_surface_write_to_png_stream(image.bitmapSurface(), appendBytes, &out) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

}  // namespace nvk
