/*
 * Draws the real symbols and checks their sizes, layers and sampled alpha, then checks which
 * requests the shared cache treats as the same. Pixels are read straight from cairo's memory, and
 * cache hits are told by pointer equality.
 */
#include "nvk/SymbolImages.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace symbol_images_tests {

using namespace nvk;

double alphaAt(cairo_surface_t* s, int x, int y) {
    // Rows are stride bytes apart, which may be more than four times the width. ARGB32 pixels are
    // native-endian words with alpha in the top eight bits.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return (reinterpret_cast<const std::uint32_t*>(row)[x] >> 24) / 255.0;
}

TEST(SymbolImagesTests, EverySymbolRastersWithItsLayers) {
    for (auto name : symbolNames()) {
        auto r = rasterizeSymbol(name, 16, 2);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->pixelSize(), 32);
        EXPECT_FALSE(r->layers().empty()) << name;
        EXPECT_EQ(cairo_image_surface_get_width(r->full()), 32);
    }
    EXPECT_EQ(rasterizeSymbol("no.such.symbol", 16, 2), nullptr);
    EXPECT_EQ(rasterizeSymbol("xmark", 0, 2), nullptr);

    auto badge = rasterizeSymbol("xmark.circle.fill", 24, 1);
    ASSERT_EQ(badge->layers().size(), 2u);
    EXPECT_EQ(badge->layers()[0].id, "secondary");
    EXPECT_EQ(badge->layers()[1].id, "primary");
    EXPECT_TRUE(badge->layers()[1].knockout);
    // The disc covers the corner of the cross's box; the cross its centre.
    EXPECT_GT(alphaAt(badge->layers()[0].surface, 12, 4), 0.9);
    EXPECT_LT(alphaAt(badge->layers()[1].surface, 12, 4), 0.1);
    EXPECT_GT(alphaAt(badge->layers()[1].surface, 12, 12), 0.9);
    EXPECT_LT(alphaAt(badge->layers()[0].surface, 0, 0), 0.1);
}

TEST(SymbolImagesTests, CacheKeysByNamePixelSizeAndScale) {
    auto& cache = SymbolCache::shared();
    // The cache is shared by the process, so it is emptied first to make the count below exact.
    cache.removeAll();
    auto a = cache.raster("checkmark", 16, 2);
    EXPECT_EQ(cache.raster("checkmark", 16, 2), a);
    EXPECT_NE(cache.raster("checkmark", 16, 1), a);
    EXPECT_NE(cache.raster("checkmark", 17, 2), a);
    EXPECT_NE(cache.raster("xmark", 16, 2), a);
    EXPECT_EQ(cache.raster("unknown", 16, 2), nullptr);
    // checkmark/32/2, checkmark/16/1, checkmark/34/2 and xmark/32/2; the repeated request and the
    // unknown name add nothing.
    EXPECT_EQ(cache.count(), 4u);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
}

}  // namespace symbol_images_tests
