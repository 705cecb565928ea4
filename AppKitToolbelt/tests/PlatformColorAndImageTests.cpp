/*
 * Checks the conversions from platform colours and images to declarative colours, Core Image
 * colours and views. A dynamic colour keeps one value per appearance when it becomes a declarative
 * colour, while a Core Image colour holds a single value, taken from the appearance current at the
 * call. Images are checked through a view graph, which must be updated before its fitted size is
 * read.
 */
#include "nvk/PlatformColorAndImage.h"

#include "nvk/ui/ViewGraph.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace nvk {
namespace platform_color_and_image_tests {

TEST(PlatformColorAndImageTests, ColoursKeepTheirValuePerAppearance) {
    const NSColor link = NSColor::linkColor();
    EXPECT_EQ(link.name(), "linkColor");
    const ui::Color color = colorFromPlatformColor(link);
    const auto light = color.resolve(ui::ColorScheme::light), dark = color.resolve(ui::ColorScheme::dark);
    EXPECT_NE(light, dark) << "the link colour has a value per appearance";
    // The components are fixed at the moment of conversion, so the same call gives the dark values
    // in this closure and the light ones in the next.
    NSAppearance::darkAqua().performAsCurrentDrawingAppearance([&] {
        EXPECT_EQ(ciColorFromPlatformColor(link), (CIColor{dark.red, dark.green, dark.blue, dark.alpha}));
    });
    NSAppearance::aqua().performAsCurrentDrawingAppearance([&] {
        EXPECT_EQ(ciColorFromPlatformColor(link), (CIColor{light.red, light.green, light.blue, light.alpha}));
    });

    // A grey has one component: white 0.5 becomes red, green and blue of 0.5 each, and the alpha
    // of 0.4 carries over.
    EXPECT_EQ(colorFromPlatformColor(NSColor::white(0.5, 0.4)), ui::Color(ui::RGBA{0.5, 0.5, 0.5, 0.4}));
    EXPECT_EQ(ciColorFromPlatformColor(NSColor::white(0.5, 0.4)), (CIColor{0.5, 0.5, 0.5, 0.4}));
    // A pattern has no components: clear, and no Core Image colour.
    EXPECT_EQ(colorFromPlatformColor(NSColor::pattern("stripes")), ui::Color::clear);
    EXPECT_EQ(ciColorFromPlatformColor(NSColor::pattern("stripes")), std::nullopt);
}

TEST(PlatformColorAndImageTests, ImagesShowAtTheScaleOfTheirPixels) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    // 40 by 20 pixels shown as 20 by 10 points make a scale of 2, and the view has to report the
    // points.
    auto image = NSImage::withSurface(surface, {20, 10});
    cairo_surface_destroy(surface);
    ui::ViewGraph shown(imageFromPlatformImage(image));
    shown.update();
    EXPECT_EQ(shown.sizeThatFits({}), (Size{20, 10}));

    ui::ViewGraph none(imageFromPlatformImage(nullptr));
    none.update();
    EXPECT_EQ(none.sizeThatFits({}), (Size{0, 0}));
    // A size alone claims no room: without pixels the 10 by 10 image lays out like the null one.
    ui::ViewGraph empty(imageFromPlatformImage(std::make_shared<NSImage>(Size{10, 10})));
    empty.update();
    EXPECT_EQ(empty.sizeThatFits({}), (Size{0, 0}));
}

}  // namespace platform_color_and_image_tests
}  // namespace nvk
