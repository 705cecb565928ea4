/*
 * Tests small image and view helpers by looking at the pixels they produce. Most tests paint a
 * cairo surface, wrap it in an image, pass it through cropping or conversion and read single
 * pixels back with the shared pixel function. Two coordinate systems meet here: cairo counts rows
 * from the top, while crop rectangles count from the bottom. The remaining tests cover icon
 * equality, a view's background colour and layout constants.
 */
#include "nvk/NSUIToolbelt.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <unordered_set>

using namespace nvk;

namespace nsui_toolbelt_tests {

// Returns the pixel as a native 32-bit word with alpha in the top byte, then red, green and blue,
// so opaque green reads 0xff00ff00. The surface must have four bytes per pixel, and x and y are
// not checked against its size. The flush makes pending drawing reach the memory that is read.
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    std::uint32_t px;
    std::memcpy(&px, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return px;
}

TEST(NSUIToolbeltTests, AppIconsAllCompareEqualAndHashAlike) {
    AppIcon a{std::make_shared<NSImage>(Size{1, 1})};
    AppIcon b{std::make_shared<NSImage>(Size{2, 2})};
    EXPECT_EQ(a, b);
    // The two icons hold different images and yet collapse to one element, which needs equal
    // hashes as well as equality.
    std::unordered_set<AppIcon> set{a, b};
    EXPECT_EQ(set.size(), 1u);
}

TEST(NSUIToolbeltTests, ColorViewShowsItsColorAfterTheNextDisplay) {
    auto view = std::make_shared<ColorView>(Rect{0, 0, 4, 4});
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    view->setColor(NSColor::sRGB(0, 1, 0));
    EXPECT_EQ(view->layer()->backgroundColor, std::nullopt);  // applied in the layer update
    EXPECT_TRUE(view->needsDisplay());
    cairo_t* cr = cairo_create(surface);
    view->display(cr);
    EXPECT_EQ(pixel(surface, 1, 1), 0xff00ff00u);
    // Clearing takes the same path as setting: the layer loses its colour in the display that
    // follows.
    view->setColor(std::nullopt);
    view->display(cr);
    EXPECT_EQ(view->layer()->backgroundColor, std::nullopt);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(NSUIToolbeltTests, CroppingUsesTheLowerLeftPixelOrigin) {
    // 100 x 100: the bottom-left 10 x 10 pixels as seen on screen are red.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    // Rows 90 to 99 counted from the top are the lowest ten on screen.
    cairo_rectangle(cr, 0, 90, 10, 10);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(surface, {100, 100});
    // Gives up only the test's own reference. The image is used below, so it has to keep the
    // pixels alive itself.
    cairo_surface_destroy(surface);

    // With the origin at the bottom, y 0 and height 10 select surface rows 100 - 0 - 10 = 90 up to
    // 99, the red block.
    auto corner = cropped(*image, {0, 0, 10, 10});
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->size(), (Size{10, 10}));
    EXPECT_EQ(pixel(corner->bitmapSurface(), 0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(corner->bitmapSurface(), 9, 9), 0xffff0000u);
    auto whole = cropped(*image, {0, 0, 100, 100});
    ASSERT_NE(whole, nullptr);
    // Row 95 from the top is still red, so the crop picks rows without flipping the picture.
    EXPECT_EQ(pixel(whole->bitmapSurface(), 5, 95), 0xffff0000u);
    // An image without a bitmap gives null, not a blank crop.
    EXPECT_EQ(cropped(NSImage(Size{10, 10}), {0, 0, 1, 1}), nullptr);
}

TEST(NSUIToolbeltTests, CroppingRefusesRectanglesOutsideThePixelGrid) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    auto image = NSImage::withSurface(surface, {100, 100});
    cairo_surface_destroy(surface);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each rectangle breaks one rule. x 91 with width 10 ends at 101, one past the grid, while the
    // negative width would cover 40 to 50 if normalised and is refused all the same. -inf plus inf
    // is NaN, and since ordered comparisons with NaN are false, a check written as "refuse if
    // outside" would let such edges through.
    const struct {
        const char* name;
        Rect rect;
    } refused[] = {
        {"one pixel past the left", {-1, 0, 10, 10}},
        {"one pixel past the bottom", {0, -1, 10, 10}},
        {"one pixel past the right", {91, 0, 10, 10}},
        {"one pixel past the top", {0, 91, 10, 10}},
        {"empty", {10, 10, 0, 0}},
        {"negative width", {50, 0, -10, 10}},
        {"NaN x", {nan, 0, 10, 10}},
        {"NaN y", {0, nan, 10, 10}},
        {"NaN width", {0, 0, nan, 10}},
        {"NaN height", {0, 0, 10, nan}},
        {"NaN everywhere", {nan, nan, nan, nan}},
        {"infinite width", {0, 0, inf, 10}},
        {"infinite height", {0, 0, 10, inf}},
        {"infinitely far left and wide", {-inf, 0, inf, 10}},
        {"infinitely far right", {inf, 0, 10, 10}},
        {"infinitely far down", {0, -inf, 10, 10}},
    };
    for (const auto& c : refused) EXPECT_EQ(cropped(*image, c.rect), nullptr) << c.name;

    // Fractional edges take the pixels they touch; the size is the rectangle's.
    auto fractional = cropped(*image, {0.5, 0.25, 2.5, 0.5});
    ASSERT_NE(fractional, nullptr);
    EXPECT_EQ(fractional->size(), (Size{2.5, 0.5}));
    EXPECT_EQ(cairo_image_surface_get_width(fractional->bitmapSurface()), 3);
    EXPECT_EQ(cairo_image_surface_get_height(fractional->bitmapSurface()), 1);
}

TEST(NSUIToolbeltTests, CoreImageImagesCopyTheBitmapOrDecodeTheData) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(surface, {3, 2});  // a 2x bitmap
    cairo_surface_destroy(surface);

    auto fromBitmap = ciImage(*image);
    ASSERT_TRUE(fromBitmap);
    EXPECT_EQ(fromBitmap->extent(), (Rect{0, 0, 6, 4}));  // pixels, not points
    EXPECT_EQ(pixel(fromBitmap->surface(), 5, 3), 0xff00ff00u);
    // Drawing into the image afterwards leaves the copy as it was.
    cairo_t* over = cairo_create(image->bitmapSurface());
    cairo_set_source_rgb(over, 1, 0, 0);
    cairo_paint(over);
    cairo_destroy(over);
    EXPECT_EQ(pixel(fromBitmap->surface(), 0, 0), 0xff00ff00u);

    EXPECT_FALSE(ciImage(NSImage(Size{10, 10})));  // no representations
    // Taken after the red overdraw, so the decoded pixel below has to be red, and the extent shows
    // that all 6 by 4 pixels survive the round trip.
    auto tiff = image->tiffRepresentation();
    ASSERT_TRUE(tiff);
    auto decoded = CIImage::withData(*tiff);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->extent(), (Rect{0, 0, 6, 4}));
    EXPECT_EQ(pixel(decoded->surface(), 2, 2), 0xffff0000u);
    // Bytes that are no image give an empty result instead of an exception.
    EXPECT_FALSE(CIImage::withData({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
}

TEST(NSUIToolbeltTests, InsetSumsAndAlmostRequiredPriority) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((NSEdgeInsets{1, 2, 3, 4} + NSEdgeInsets{1, 1, 1, 1}), (NSEdgeInsets{2, 3, 4, 5}));
    EXPECT_EQ(NSLayoutPriorityAlmostRequired, 999.0f);
}

}  // namespace nsui_toolbelt_tests
