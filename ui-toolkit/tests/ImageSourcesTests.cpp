/*
 * Tests two ways of working with images: averaging a bitmap to one colour, and turning SVG text
 * into a bitmap or a view. The colour tests build small Cairo surfaces with known pixels, wrap
 * them in images and wait for the asynchronous average. The SVG tests call the librsvg loader
 * directly or through a spy, and check fallbacks, tinting and the limit on raster size. Small
 * helpers supply solid images, which also serve as recognisable fallbacks.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "nvk/BlockingWait.h"
#include "nvk/ImageAverageColor.h"
#include "nvk/SVGImageSource.h"
#include "nvk/Task.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

namespace image_sources_tests {

using namespace nvk;

// The context is destroyed before the surface is wrapped, so drawing is over by then. The local
// surface reference is dropped only after the image exists, and callers rely on the image still
// having its pixels.
std::shared_ptr<NSImage> filled(double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(s, {4, 4});
    cairo_surface_destroy(s);
    return image;
}

// Runs the coroutine to its end so that the tests can stay synchronous. The first range limits
// brightness and the second saturation; an empty optional leaves that component alone. The
// arguments are captured by value, so the task holds its own reference to the image.
std::optional<NSColor> average(std::shared_ptr<const NSImage> image, std::optional<ClosedRange> b = std::nullopt,
                               std::optional<ClosedRange> s = std::nullopt) {
    return blockingWait(Task<std::optional<NSColor>>([=]() -> Async<std::optional<NSColor>> {
        co_return co_await averageColor(image, b, s);
    }));
}

TEST(ImageSourcesTests, AverageColourAndItsRanges) {
    // Half red, half green: the mean, opaque.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
    // Cairo stores ARGB32 as native-endian 32-bit words, so writing whole words gives the same
    // colours on every byte order.
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    px[0] = 0xFFFF0000u;
    px[1] = 0xFF00FF00u;
    // Cairo must be told about pixels written behind its back, or it may go on using what it had
    // cached.
    cairo_surface_mark_dirty(s);
    auto halves = NSImage::withSurface(s, {2, 1});
    cairo_surface_destroy(s);
    auto plain = average(halves);
    ASSERT_TRUE(plain);
    // Red and green each average 255 / 2 = 127.5, which is expected to round up to 128.
    EXPECT_EQ(plain->cgColorComponents(), (std::vector<double>{128 / 255.0, 128 / 255.0, 0, 1}));
    // Already inside the brightness range: unchanged.
    EXPECT_EQ(average(halves, ClosedRange{0.2, 0.9}), plain);

    // Transparent: black, brightness 0 pulled up to 0.2.
    auto clear = average(filled(1, 1, 1, 0), ClosedRange{0.2, 0.8});
    ASSERT_TRUE(clear);
    EXPECT_NEAR(clear->hsba()->brightness, 0.2, 1e-9);
    // Saturation raised to the lower bound; hue and brightness kept.
    auto greyish = average(filled(0.6, 0.5, 0.5, 1), std::nullopt, ClosedRange{0.5, 1});
    ASSERT_TRUE(greyish);
    EXPECT_NEAR(greyish->hsba()->saturation, 0.5, 1e-9);
    EXPECT_NEAR(greyish->hsba()->hue, 0, 1e-9);
    EXPECT_NEAR(greyish->hsba()->brightness, 153 / 255.0, 1e-9);

    // An image created with only a size has no bitmap to average, so there is no colour.
    EXPECT_FALSE(average(std::make_shared<NSImage>(Size{4, 4})));
}

// Bitmaps in other Cairo formats are read as what they show, and within
// their own pixels (a 5 by 7 A8 image holds 56 bytes, not 140).
TEST(ImageSourcesTests, AverageColourOfOtherPixelFormats) {
    struct Case {
        const char* name;
        cairo_format_t format;
        std::uint16_t pixel;  // written into every pixel
        std::vector<double> components;
    };
    const Case cases[] = {
        {"opaque A8: premultiplied black", CAIRO_FORMAT_A8, 0xFF, {0, 0, 0, 1}},
        {"RGB16_565 red", CAIRO_FORMAT_RGB16_565, 0xF800, {1, 0, 0, 1}},
        {"RGB16_565 blue", CAIRO_FORMAT_RGB16_565, 0x001F, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cairo_surface_t* s = cairo_image_surface_create(c.format, 5, 7);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Cairo pads each row to a multiple of four bytes, so rows are found by stride and not by
        // width: 8 bytes for five A8 pixels, 12 for five 16-bit ones.
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 5; ++x) {
                if (c.format == CAIRO_FORMAT_A8) {
                    data[y * stride + x] = static_cast<unsigned char>(c.pixel);
                } else {
                    std::memcpy(data + y * stride + 2 * x, &c.pixel, 2);
                }
            }
        }
        cairo_surface_mark_dirty(s);
        auto image = NSImage::withSurface(s, {5, 7});
        cairo_surface_destroy(s);
        auto colour = average(image);
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->cgColorComponents(), c.components);
    }
    // A surface without pixels of its own: no colour.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    EXPECT_FALSE(average(NSImage::withSurface(recording, {5, 7})));
    cairo_surface_destroy(recording);
}

const char* kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#00F"/></svg>)";

TEST(ImageSourcesTests, SVGValuesAndLoaders) {
    // Equality and hash depend on the text alone: these two differ in their fallback and still
    // count as equal. The fallback is ignored even when neither value has text.
    SVG a{std::string(kSquare), filled(1, 0, 0, 1)}, b{std::string(kSquare), nullptr};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SVG>()(a), std::hash<SVG>()(b));
    EXPECT_NE(a, (SVG{std::nullopt, nullptr}));
    EXPECT_EQ((SVG{std::nullopt, nullptr}), (SVG{std::nullopt, filled(0, 0, 0, 1)}));

    // The loader's null result must come out as an empty optional at both levels, not as a view
    // around a null image.
    SVGLoader nothing{[](const SVG&, double, ui::TemplateRenderingMode, std::optional<Size>) { return nullptr; }};
    EXPECT_FALSE(nothing.image(a, ui::TemplateRenderingMode::original, std::nullopt, 2));
    EXPECT_FALSE(SVGOrImage(SVGOrImage::SVGCase{a, nothing}).image(2));

    // librsvg at scale 2; the SVG through SVGOrImage is a template: it takes
    // the foreground colour and stretches to its frame.
    std::optional<ui::TemplateRenderingMode> asked;
    auto rsvg = SVGLoader::librsvg();
    // The spy records the requested mode and passes the call on to the real loader. It captures by
    // reference, so the mode and the loader must outlive it.
    SVGLoader spy{[&](const SVG& svg, double scale, ui::TemplateRenderingMode mode, std::optional<Size> size) {
        asked = mode;
        return rsvg.load(svg, scale, mode, size);
    }};
    auto view = SVGOrImage(SVGOrImage::SVGCase{b, spy}).image(2);
    ASSERT_TRUE(view);
    EXPECT_EQ(asked, ui::TemplateRenderingMode::template_);
    ui::HeadlessHost::Options o;
    o.size = {40, 40};
    o.background = ui::Color::white;
    auto bitmap = ui::HeadlessHost(*view | ui::foregroundStyle(ui::Color::rgb(1, 0, 0)), o).render();
    EXPECT_NEAR(bitmap->pixelAt({1, 1}).red, 1, 0.02);
    // A blue near 0 at the far corner rules out both the white background and the SVG's own blue
    // fill. It also shows that the 10-point square was stretched to 40 points.
    EXPECT_NEAR(bitmap->pixelAt({38, 38}).blue, 0, 0.02);

    // The target size wins over the declared one: 5 points at scale 2 make 10 pixels, where the
    // declared 10 points would make 20.
    auto loaded = rsvg.load(b, 2, ui::TemplateRenderingMode::original, Size{5, 5});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixelWidth(), 10);
    auto fallback = filled(0, 1, 0, 1);
    // Text that does not parse yields the fallback, and the comparison is by pointer, so it must
    // be the same image object.
    EXPECT_EQ(rsvg.load(SVG{std::string("<not svg"), fallback}, 2, ui::TemplateRenderingMode::original, std::nullopt),
              fallback);
}

// SVG text is outside input: its declared size must not decide how much
// memory the raster takes.
TEST(ImageSourcesTests, SVGRastersAreBoundedInSize) {
    const auto square = [](const std::string& width, const std::string& height) {
        return SVG{R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + width + R"(" height=")" + height +
                       R"("><rect width="100%" height="100%" fill="#00F"/></svg>)",
                   nullptr};
    };
    struct Case {
        const char* name;
        SVG svg;
        double scale;
        std::optional<Size> target;
        int pixelWidth;  // 0: the fallback (none here)
        int pixelHeight;
        Size points;
    };
    // The longer side is limited to 4096 pixels and the other shrinks in proportion, rounded up.
    // At scale 2, 3000 by 1000 would be 6000 by 2000, and 2000 * 4096 / 6000 = 1365.3 gives 1366.
    // For the thin one, 60 * 4096 / 120000 = 2.05 gives 3. Doubling 1e308 overflows to infinity,
    // so that target is refused like the infinite one.
    const Case cases[] = {
        {"small, as asked", square("10", "10"), 2, std::nullopt, 20, 20, {10, 10}},
        {"declared 30000 by 30000", square("30000", "30000"), 1, std::nullopt, 4096, 4096, {30000, 30000}},
        {"over the side at scale 2", square("3000", "1000"), 2, std::nullopt, 4096, 1366, {3000, 1000}},
        {"long and thin", square("60000", "30"), 2, std::nullopt, 4096, 3, {60000, 30}},
        {"a large target", square("10", "10"), 2, Size{5000, 5000}, 4096, 4096, {5000, 5000}},
        {"an infinite target", square("10", "10"), 2, Size{INFINITY, 10}, 0, 0, {}},
        {"a target beyond doubles at this scale", square("10", "10"), 2, Size{1e308, 1e308}, 0, 0, {}},
    };
    const auto rsvg = SVGLoader::librsvg();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = rsvg.load(c.svg, c.scale, ui::TemplateRenderingMode::original, c.target);
        if (c.pixelWidth == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->pixelHeight(), c.pixelHeight);
        EXPECT_EQ(image->size(), c.points);  // fewer pixels, the same size in points
    }
}

}  // namespace image_sources_tests
