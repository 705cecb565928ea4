// PNG encoding of a 4K image for the pasteboard, against gdk-pixbuf's own
// PNG save of the same pixels and against the platform's way (TIFF
// representation, a bitmap made from it, its PNG).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "nvk/ImageConversion.h"
#include "nvk/PasteboardValues.h"

namespace pasteboard_png_bench {

// Both the drawing and the pixbuf conversion loop over these sizes, so the source image must have
// exactly this many pixels.
constexpr int kWidth = 3840, kHeight = 2160;

// A gradient under noise: a photograph's worth of entropy.
std::shared_ptr<nvk::NSImage> photograph() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    // Cairo gives the stride in bytes; divided by 4 it counts 32-bit pixels, the unit data is
    // indexed in.
    const int stride = cairo_image_surface_get_stride(s) / 4;
    std::uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // A linear congruential step from a fixed seed, with unsigned wrap-around, so every
            // run encodes identical pixels.
            seed = seed * 1103515245u + 12345u;
            // Takes noise of 0 to 31 from the upper bits, because the low bits of such a generator
            // repeat after short periods.
            const std::uint32_t n = (seed >> 16) & 0x1F;
            // Red follows x and green follows y, both with noise; blue is a smooth diagonal
            // without it. The masks keep a sum from spilling into the next channel: at x = 3839
            // the ramp gives 254, and with noise 31 the sum 285 wraps to 29.
            data[y * stride + x] = 0xFF000000u | (((x * 255 / kWidth + n) & 0xFF) << 16) |
                                   (((y * 255 / kHeight + n) & 0xFF) << 8) | (((x + y) / 24) & 0xFF);
        }
    // Cairo must be told that the pixels were written directly, behind its drawing calls.
    cairo_surface_mark_dirty(s);
    auto image = nvk::NSImage::withSurface(s, {kWidth, kHeight});
    cairo_surface_destroy(s);
    return image;
}

const std::shared_ptr<nvk::NSImage>& image() {
    // Drawn on the first call and kept for the whole process, so the three benchmarks encode the
    // same picture.
    static const auto* shared = new std::shared_ptr<nvk::NSImage>(photograph());
    return *shared;
}

void BM_PasteboardPNG(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = nvk::pasteboardPNGData(*image());
        bytes = png->size();
        // Keeps the compiler from dropping the encoding as unused work.
        benchmark::DoNotOptimize(png);
    }
    // Size of the last encoded file in millions of bytes, so speed can be weighed against
    // compression.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PasteboardPNG)->Unit(benchmark::kMillisecond);

// The image's pixels as a straight-alpha RGBA pixbuf (all opaque here).
GdkPixbuf* pixbufOf(const nvk::NSImage& source) {
    cairo_surface_t* s = source.bitmapSurface();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kWidth, kHeight);
    // The two row lengths are kept apart because either library may pad its rows.
    const int in = cairo_image_surface_get_stride(s), out = gdk_pixbuf_get_rowstride(pixbuf);
    const unsigned char* src = cairo_image_surface_get_data(s);
    guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < kHeight; ++y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * in);
        guchar* q = dst + static_cast<std::ptrdiff_t>(y) * out;
        for (int x = 0; x < kWidth; ++x, q += 4) {
            // Shifting the whole 32-bit word yields the channels whatever the machine's byte
            // order: 0xFF102030 becomes the bytes 10 20 30 FF. Cairo's colours are premultiplied,
            // but with alpha at 255 they equal the straight values.
            q[0] = static_cast<guchar>(p[x] >> 16);
            q[1] = static_cast<guchar>(p[x] >> 8);
            q[2] = static_cast<guchar>(p[x]);
            q[3] = static_cast<guchar>(p[x] >> 24);
        }
    }
    // The caller owns the reference and releases it with g_object_unref.
    return pixbuf;
}

// gdk-pixbuf's save of the same pixels (the conversion is not timed).
void BM_GdkPixbufSave(benchmark::State& state) {
    GdkPixbuf* pixbuf = pixbufOf(*image());
    std::size_t bytes = 0;
    for (auto _ : state) {
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
        bytes = size;
        // Each save allocates a new buffer, which must be freed within the iteration; the free is
        // therefore timed too.
        g_free(buffer);
    }
    g_object_unref(pixbuf);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_GdkPixbufSave)->Unit(benchmark::kMillisecond);

void BM_PlatformSteps(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Goes through pngData() rather than pasteboardPNGData(), with the same source image, so
        // the two timings compare directly.
        auto png = nvk::pngData(*image());
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PlatformSteps)->Unit(benchmark::kMillisecond);

}  // namespace pasteboard_png_bench
