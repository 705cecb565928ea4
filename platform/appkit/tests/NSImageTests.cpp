#include "nvk/NSImage.h"

#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nvk/Error.h"
#include "nvk/ImageHeader.h"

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

// An image over a surface in another Cairo format encodes what it shows,
// read within that surface's own pixels.
TEST(NSImageTests, EncodesSurfacesOfOtherFormats) {
    struct Case {
        cairo_format_t format;
        int bytesPerPixel;
        std::uint16_t value;
        std::uint32_t decoded;  // premultiplied ARGB32
    };
    for (const auto& c : {Case{CAIRO_FORMAT_A8, 1, 0x80, 0x80000000u}, Case{CAIRO_FORMAT_RGB16_565, 2, 0x07E0, 0xFF00FF00u}}) {
        cairo_surface_t* s = cairo_image_surface_create(c.format, 5, 7);
        unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 5; ++x) {
                std::memcpy(data + y * cairo_image_surface_get_stride(s) + x * c.bytesPerPixel, &c.value, c.bytesPerPixel);
            }
        }
        cairo_surface_mark_dirty(s);
        auto image = NSImage::withSurface(s, {5, 7});
        cairo_surface_destroy(s);
        auto tiff = image->tiffRepresentation();
        ASSERT_TRUE(tiff) << c.format;
        auto decoded = NSImage::withData(*tiff);
        ASSERT_TRUE(decoded) << c.format;
        EXPECT_EQ(pixel(decoded->bitmapSurface(), 4, 6), c.decoded) << c.format;
    }
}

// A little-endian TIFF of one 8-bit grey strip that declares width x
// height pixels but carries only a few bytes of them.
std::vector<std::uint8_t> tiffDeclaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t entries = 9, data = 8 + 2 + entries * 12 + 4;
    put16(entries);
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        put32(value);
    };
    const std::uint32_t kShort = 3, kLong = 4;
    entry(256, kLong, width);
    entry(257, kLong, height);
    entry(258, kShort, 8);
    entry(259, kShort, 1);  // no compression
    entry(262, kShort, 1);  // black is zero
    entry(273, kLong, data);
    entry(277, kShort, 1);
    entry(278, kLong, height);
    entry(279, kLong, width * height);
    put32(0);
    out.resize(out.size() + 16, 0x80);
    return out;
}

// Images that declare more pixels than the bound are refused from their
// header, before a pixel buffer exists (a 20000 x 20000 image would need
// 1.5 GiB): PNG by the shared header reader, TIFF when its loader has read
// the size. The error names the size.
TEST(NSImageTests, ImagesDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
    const auto sourcePNG = *NSBitmapImageRep::withData(*sample()->tiffRepresentation())
                                ->representationUsingType(NSBitmapImageRep::FileType::png, {});
    // IHDR's width and height (its checksum is no longer right: nothing
    // may read past the header).
    const auto pngDeclaring = [&](std::uint32_t side) {
        auto png = sourcePNG;
        for (std::size_t at : {16u, 20u}) {
            for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
        }
        return png;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        nvk::ImagePixelSize declared;
    };
    const Case cases[] = {
        {"png", pngDeclaring(20000), {20000, 20000}},
        // Sides whose product no 64-bit integer holds.
        {"png of the widest sides", pngDeclaring(0xFFFFFFFF), {4294967295, 4294967295}},
        {"tiff", tiffDeclaring(20000, 20000), {20000, 20000}},
        {"tiff just over", tiffDeclaring(8193, 8192), {8193, 8192}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(NSImage::withData(c.bytes)) << c.name;
        EXPECT_FALSE(NSBitmapImageRep::withData(c.bytes)) << c.name;
        try {
            nvk::decodedImageData(c.bytes);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const nvk::TypedError<nvk::ImageDataError>& e) {
            EXPECT_EQ(e.payload().reason, nvk::ImageDataError::Reason::tooLarge) << c.name << ": " << e.description();
            EXPECT_EQ(e.payload().declared, c.declared) << c.name;
            EXPECT_NE(e.description().find(std::to_string(c.declared.width) + " x " + std::to_string(c.declared.height)),
                      std::string::npos)
                << e.description();
        }
    }
    // Within the bound the same small TIFF is not refused for its size.
    try {
        nvk::decodedImageData(tiffDeclaring(64, 64));
    } catch (const nvk::TypedError<nvk::ImageDataError>& e) {
        EXPECT_NE(e.payload().reason, nvk::ImageDataError::Reason::tooLarge) << e.description();
    }
    try {
        nvk::decodedImageData({});
        ADD_FAILURE() << "empty data decoded";
    } catch (const nvk::TypedError<nvk::ImageDataError>& e) {
        EXPECT_EQ(e.payload().reason, nvk::ImageDataError::Reason::empty);
    }
}

// Sides past Cairo's limit leave the image an error surface: encoding it
// gives nothing, without a gdk-pixbuf critical on the way (fatal under
// G_DEBUG=fatal-criticals).
TEST(NSImageTests, AnImageTooLargeToDrawEncodesToNothingQuietly) {
    int complaints = 0;
    const guint handler = g_log_set_handler(
        "GdkPixbuf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
    NSImage image({100000, 100000});
    image.lockFocus();
    image.unlockFocus();
    EXPECT_FALSE(image.tiffRepresentation());
    g_log_remove_handler("GdkPixbuf", handler);
    EXPECT_EQ(complaints, 0);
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
