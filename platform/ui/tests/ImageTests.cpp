// Images: template tint, cap insets, interpolation and symbol rendering
// modes, by pixel probes (scale 2, white window).

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace image_tests {

using namespace nvk::ui;

// Compares red, green and blue but not alpha, so a test that cares about opacity must check alpha
// itself. The default tolerance is four steps of an 8-bit channel, about 0.016. A mismatch doesn't
// stop the test, so the later probes still report.
void expectColor(RGBA actual, RGBA expected, const char* where, double tolerance = 4.0 / 255) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << where;
}

// The host is a temporary that is gone when this returns; the bitmap outlives it through the
// shared pointer. The white background matters to the probes: whatever a view leaves transparent
// reads as white, and partial opacity reads as a blend with white.
std::shared_ptr<Bitmap> draw(View v, Size size) {
    HeadlessHost::Options o;
    o.size = size;
    o.background = Color::white;
    return HeadlessHost(std::move(v), o).render();
}

// A 4 × 4 pixel image at scale 1: a red one-pixel border around blue, the
// top-left pixel green.
std::shared_ptr<Bitmap> framedSquare() {
    auto b = Bitmap::create(4, 4, 1);
    cairo_t* cr = cairo_create(b->surface());
    // Painted back to front: red over everything, then the blue 2 × 2 centre, then the green pixel
    // over the red corner. The rectangles lie on whole pixels, so no edge is blended and each
    // pixel holds one pure colour.
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 1, 1, 2, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(b->surface());
    return b;
}

const RGBA kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1}, kWhite{1, 1, 1, 1};

// A wrapped surface in another format is probed as what it shows, within
// its own pixels.
TEST(ImageTests, PixelsOfWrappedSurfacesInOtherFormats) {
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 5, 7);
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, so
    // that it neither holds back drawing nor keeps stale content.
    cairo_surface_flush(a8);
    // Sets the last pixel of the last row. Rows are padded to the stride: 5 one-byte pixels take 8
    // bytes, so this is offset 6 * 8 + 4 = 52 of 56. Reading the surface at four bytes per pixel
    // would look at offset 6 * 8 + 16 = 64, past the end.
    cairo_image_surface_get_data(a8)[6 * cairo_image_surface_get_stride(a8) + 4] = 0xFF;
    cairo_surface_mark_dirty(a8);
    auto bitmap = Bitmap::wrap(a8, 1);
    // Drops the test's own reference before the probes, so the bitmap has to keep the surface
    // alive by itself.
    cairo_surface_destroy(a8);
    const RGBA corner = bitmap->pixel(4, 6);
    EXPECT_DOUBLE_EQ(corner.alpha, 1);
    // An A8 surface stores coverage without colour, so a fully covered pixel reads as opaque
    // black. Alpha has its own check above because expectColor ignores it.
    expectColor(corner, {0, 0, 0, 1}, "opaque corner");
    // A new image surface starts zeroed, so the untouched pixel is transparent.
    EXPECT_DOUBLE_EQ(bitmap->pixel(0, 0).alpha, 0);
}

TEST(ImageTests, CapInsetsKeepTheBorderAndStretchTheCentre) {
    auto img = Image(framedSquare()) | resizable(EdgeInsets::all(1)) | interpolation(Interpolation::none) | frame(40, 40);
    auto b = draw(img, {40, 40});
    expectColor(b->pixelAt({0.5, 0.5}), kGreen, "corner kept at its size");
    // This probe tells caps from plain scaling: with one-point caps the blue centre spans 1 to 39,
    // while without them the green corner would cover 0 to 10 and this point would be green.
    expectColor(b->pixelAt({1.5, 1.5}), kBlue, "centre starts one point in");
    expectColor(b->pixelAt({20, 0.5}), kRed, "top edge stretched");
    expectColor(b->pixelAt({39.5, 20}), kRed, "trailing edge");
    expectColor(b->pixelAt({20, 20}), kBlue, "centre stretched");
    // Without cap insets the border scales with the rest.
    auto plain = draw(Image(framedSquare()) | resizable() | interpolation(Interpolation::none) | frame(40, 40), {40, 40});
    // At ten times the size the green pixel covers 0 to 10 and the blue centre 10 to 30 on both
    // axes, which puts 5 in the corner and 12 just inside the centre.
    expectColor(plain->pixelAt({5, 5}), kGreen, "scaled corner");
    expectColor(plain->pixelAt({12, 20}), kBlue, "scaled centre");
}

TEST(ImageTests, TileRepeatsTheCentreAtItsOwnSize) {
    // Without caps the whole 4-point image repeats: its green corner comes
    // back every 4 points.
    auto tiled = draw(Image(framedSquare()) | resizable(EdgeInsets{}, ResizingMode::tile) |
                          interpolation(Interpolation::none) | frame(12, 12),
                      {12, 12});
    expectColor(tiled->pixelAt({0.5, 0.5}), kGreen, "first tile");
    // 4.5 - 4 and 8.5 - 8 are both 0.5, the green pixel of the second tile across and third down.
    // Stretched threefold instead, the point would fall at about (1.5, 2.8) of the image, which is
    // blue.
    expectColor(tiled->pixelAt({4.5, 8.5}), kGreen, "a later tile");
    expectColor(tiled->pixelAt({6, 6}), kBlue, "a tile's centre");
}

TEST(ImageTests, TemplateImagesTakeTheForeground) {
    auto tinted = draw(Image(framedSquare()) | renderingMode(TemplateRenderingMode::template_) | resizable() |
                           interpolation(Interpolation::none) | frame(40, 40) | foregroundStyle(Color::rgb(1, 0.5, 0)),
                       {40, 40});
    // The two probes land on source pixels of different colours and must read the same: a template
    // supplies only its opacity, and this image is opaque throughout.
    expectColor(tinted->pixelAt({5, 5}), RGBA{1, 0.5, 0, 1}, "green pixel tinted");
    expectColor(tinted->pixelAt({20, 20}), RGBA{1, 0.5, 0, 1}, "blue pixel tinted");
}

TEST(ImageTests, SymbolsInTheirRenderingModes) {
    // xmark.circle.fill: a secondary disc with a primary cross cut into it;
    // 24 points tall at font size 24, filling the 24 × 24 window.
    auto symbol = [](auto modifier) {
        return draw(modifier(Image(std::string("xmark.circle.fill"))) | font(Font::system(24)), {24, 24});
    };
    // The cross probe is the centre, where the strokes meet. The disc probe is 8 points straight
    // above it, between the diagonal arms and still within the disc's radius.
    const Point cross{12, 12}, disc{12, 4};
    auto palette = symbol([](View v) { return v | symbolPalette({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)}); });
    expectColor(palette->pixelAt(cross), kRed, "palette primary");
    expectColor(palette->pixelAt(disc), kBlue, "palette secondary");
    // About 16 points from the centre, beyond the 12-point radius of any circle that fits the
    // window.
    expectColor(palette->pixelAt({0.5, 0.5}), kWhite, "outside the disc");

    auto mono = symbol([](View v) { return v | foregroundStyle(Color::rgb(0, 0.5, 0)); });
    expectColor(mono->pixelAt(disc), RGBA{0, 0.5, 0, 1}, "monochrome disc");
    expectColor(mono->pixelAt(cross), kWhite, "monochrome cross cut out");

    auto hierarchical = symbol([](View v) {
        return v | symbolRenderingMode(SymbolRenderingMode::hierarchical) | foregroundStyle(Color::rgb(0, 0, 0));
    });
    // Black at half opacity over the white window gives 0.5 in each channel.
    expectColor(hierarchical->pixelAt(disc), RGBA{0.5, 0.5, 0.5, 1}, "secondary at half opacity");
    expectColor(hierarchical->pixelAt(cross), RGBA{0, 0, 0, 1}, "primary at full opacity");

    auto multi = symbol([](View v) { return v | symbolRenderingMode(SymbolRenderingMode::multicolor); });
    expectColor(multi->pixelAt(cross), kWhite, "the symbol's own white cross");
    expectColor(multi->pixelAt(disc), RGBA{0x8E / 255.0, 0x8E / 255.0, 0x93 / 255.0, 1}, "the symbol's own grey");

    EXPECT_TRUE(Image(std::string("no.such.symbol")).isEmpty());
    // Only layout is checked here, so the host is asked for the frame and nothing is rendered.
    HeadlessHost sized(Image(std::string("checkmark")) | font(Font::system(17)) | accessibilityIdentifier("s"));
    EXPECT_EQ(sized.frame("s").size, (Size{17, 17}));
}

}  // namespace image_tests
