/*
 * Exercises image comparison, PNG and JPEG encoding, badge drawing and symbol lookup on small
 * images painted in memory with cairo. The helpers build the inputs, and the tests then compare a
 * difference score, encoded bytes or single pixels with values worked out by hand. An image that
 * has a size but no pixels serves as the failing input for both comparison and encoding.
 */
#include "nvk/ImageConversion.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/BlockingWait.h"
#include "nvk/Task.h"

namespace image_conversion_tests {

using namespace nvk;

std::shared_ptr<NSImage> solid(int w, int h, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(s, {static_cast<double>(w), static_cast<double>(h)});
    // This gives up the helper's own reference; the image has to keep the pixels alive by itself
    // from here on.
    cairo_surface_destroy(s);
    return image;
}

// Noise over a gradient: a stand-in for a photograph.
std::shared_ptr<NSImage> photograph() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    // A fixed seed makes the noise, and so the encoded sizes, the same on each run.
    std::uint32_t seed = 7;
    for (int i = 0; i < 64 * 64; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::uint32_t n = (seed >> 16) & 0x3F;
        // No channel can spill into its neighbour: the gradient reaches 63 * 3 = 189 and the noise
        // 63, together 252. One running index also covers all rows, because 64 pixels of 4 bytes
        // fill a row without padding.
        data[i] = 0xFF000000u | (((i % 64) * 3 + n) << 16) | (((i / 64) * 3 + n) << 8) | (n * 3);
    }
    // Cairo has to be told about pixels written behind its back, or it may go on using stale
    // content.
    cairo_surface_mark_dirty(s);
    auto image = NSImage::withSurface(s, {64, 64});
    cairo_surface_destroy(s);
    return image;
}

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    // The stride is in bytes, so the row offset is added before the cast to 32-bit pixels.
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// The score is the mean over the three colour channels, scaled to 0 to 1. Images of different
// sizes, or without pixels, have no score at all, which is distinct from a score of zero.
TEST(ImageConversionTests, MeanAbsoluteError) {
    MeanAbsoluteErrorImageDiffer differ;
    auto black = solid(10, 10, 0, 0, 0), white = solid(10, 10, 1, 1, 1);
    EXPECT_EQ(differ.difference(*black, *black), 0.0);
    EXPECT_EQ(differ.difference(*black, *white), 1.0);
    // Red against black: one channel of three.
    EXPECT_NEAR(*differ.difference(*solid(10, 10, 1, 0, 0), *black), 1.0 / 3, 1e-12);
    EXPECT_EQ(differ.difference(*black, *solid(20, 20, 0, 0, 0)), std::nullopt);
    EXPECT_EQ(differ.difference(NSImage(Size{10, 10}), *black), std::nullopt);
}

TEST(ImageConversionTests, PngAndJpegPlainAndAsync) {
    NSImage empty(Size{4, 4});
    EXPECT_FALSE(pngData(empty));
    auto emptyShared = std::make_shared<NSImage>(Size{4, 4});
    // The plain call reports failure as an empty optional, while the async one throws; the
    // exception has to pass through the task and out of the blocking wait.
    auto failing = Task<std::vector<std::uint8_t>>([emptyShared]() -> Async<std::vector<std::uint8_t>> {
        co_return co_await pngDataAsync(emptyShared);
    });
    try {
        blockingWait(failing);
        ADD_FAILURE();
    } catch (const ImageConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "Image conversion failed");
    }
    auto photo = photograph();
    auto png = pngData(*photo);
    ASSERT_TRUE(png);
    EXPECT_EQ((std::vector<std::uint8_t>(png->begin(), png->begin() + 4)), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    // Noise compresses badly, so the quality setting makes a clear difference in size.
    auto small = jpegData(*photo, 0.1), large = jpegData(*photo, 0.9);
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->size(), large->size());
    auto async = Task<std::vector<std::uint8_t>>(
        [photo]() -> Async<std::vector<std::uint8_t>> { co_return co_await jpegDataAsync(photo, 0.9); });
    EXPECT_EQ(blockingWait(async), *large);
}

TEST(ImageConversionTests, BadgeSitsInTheBottomRightCorner) {
    auto base = solid(100, 50, 0, 0, 1), badge = solid(10, 10, 1, 0, 0);
    auto out = withBadge(*base, *badge);
    EXPECT_EQ(out->size(), (Size{100, 50}));
    cairo_surface_t* s = out->bitmapSurface();
    cairo_surface_flush(s);
    // 45 × 22.5 points flush with the right and bottom edges.
    EXPECT_EQ(pixel(s, 99, 49), 0xFFFF0000u);
    EXPECT_EQ(pixel(s, 56, 28), 0xFFFF0000u);
    EXPECT_EQ(pixel(s, 54, 49), 0xFF0000FFu);
    EXPECT_EQ(pixel(s, 99, 26), 0xFF0000FFu);
    EXPECT_EQ(pixel(s, 10, 10), 0xFF0000FFu);
    EXPECT_TRUE(systemSymbol("checkmark"));
    EXPECT_FALSE(systemSymbol("not.a.symbol"));
}

}  // namespace image_conversion_tests
