#include "nvk/NSImage.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace ns_image_tests {

using nvk::NSBitmapImageRep;
using nvk::NSImage;

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// 8 × 6 pixels: red top half, translucent blue bottom half.
std::shared_ptr<NSImage> sample() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 8, 3);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_rectangle(cr, 0, 3, 8, 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(s, {8, 6});
    cairo_surface_destroy(s);
    return image;
}

TEST(NSImageTests, EncodesAndDecodesEveryFormat) {
    auto image = sample();
    auto tiff = image->tiffRepresentation();
    ASSERT_TRUE(tiff);
    auto rep = NSBitmapImageRep::withData(*tiff);
    ASSERT_TRUE(rep);
    using Type = NSBitmapImageRep::FileType;
    for (Type type : {Type::png, Type::tiff, Type::webp, Type::jpeg}) {
        auto data = rep->representationUsingType(type, {type == Type::webp ? std::optional(1.0) : std::nullopt});
        ASSERT_TRUE(data) << static_cast<int>(type);
        auto decoded = NSImage::withData(*data);
        ASSERT_TRUE(decoded) << static_cast<int>(type);
        EXPECT_EQ(decoded->size(), (nvk::Size{8, 6}));
        std::uint32_t top = pixel(decoded->bitmapSurface(), 4, 1);
        EXPECT_GT((top >> 16) & 0xFF, 0xD8u) << static_cast<int>(type);
        EXPECT_LT(top & 0xFF, 0x28u) << static_cast<int>(type);
    }
    // Lossless formats keep the translucent half exactly, also after the
    // TIFF round trip above (premultiplied 0x80 blue at alpha 0x80).
    EXPECT_EQ(pixel(image->bitmapSurface(), 4, 4), 0x80000080u);
    EXPECT_EQ(pixel(rep->surface(), 4, 4), 0x80000080u);
    auto png = NSImage::withData(*rep->representationUsingType(Type::png, {}));
    EXPECT_EQ(pixel(png->bitmapSurface(), 4, 4), 0x80000080u);
    EXPECT_FALSE(NSImage::withData({1, 2, 3}));
    EXPECT_FALSE(NSImage(nvk::Size{4, 4}).tiffRepresentation());
}

TEST(NSImageTests, FocusDrawingIsUnflipped) {
    NSImage canvas(nvk::Size{10, 10});
    auto red = sample();
    canvas.lockFocus();
    // The lower third of the canvas, in unflipped points: its bottom rows.
    red->drawInRect(nvk::Rect(0, 0, 10, 3), nvk::Rect(0, 3, 8, 3), NSImage::CompositingOperation::sourceOver, 1);
    canvas.unlockFocus();
    ASSERT_TRUE(canvas.hasRepresentations());
    EXPECT_EQ(pixel(canvas.bitmapSurface(), 5, 9), 0xFFFF0000u);  // the source's top (red) half, upright
    EXPECT_EQ(pixel(canvas.bitmapSurface(), 5, 0), 0u);
}

TEST(NSImageTests, SymbolImagesAreTemplates) {
    auto symbol = NSImage::imageWithSystemSymbolName("xmark.circle.fill", std::nullopt);
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isTemplate());
    EXPECT_EQ(symbol->size(), (nvk::Size{16, 16}));
    EXPECT_EQ(symbol->pixelWidth(), 32);
    EXPECT_EQ(pixel(symbol->bitmapSurface(), 16, 16) >> 24, 0u);  // the cross is cut out
    EXPECT_GT(pixel(symbol->bitmapSurface(), 16, 5) >> 24, 0xF0u);
    EXPECT_FALSE(NSImage::imageWithSystemSymbolName("no.such", std::nullopt));
}

}  // namespace ns_image_tests
