/*
 * Converts AppKit colors and images into the declarative layer's types, and colors into Core Image
 * ones. Input that cannot be converted becomes a clear color or an empty view.
 */
#include "nvk/PlatformColorAndImage.h"

#include "nvk/HexPlatformAgnosticColor.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Image.h"

namespace nvk {

namespace {
ui::RGBA rgba(const SRGBAComponents& c) { return {c.red, c.green, c.blue, c.alpha}; }
}  // namespace

ui::Color colorFromPlatformColor(const NSColor& platformColor) {
    std::optional<SRGBAComponents> light, dark;
    // A dynamic color resolves against the current drawing appearance, so it is read once under
    // each.
    NSAppearance::aqua().performAsCurrentDrawingAppearance([&] { light = sRGBAComponents(platformColor); });
    NSAppearance::darkAqua().performAsCurrentDrawingAppearance([&] { dark = sRGBAComponents(platformColor); });
    if (!light || !dark) return ui::Color::clear;
    return ui::Color(rgba(*light), rgba(*dark));
}

ui::View imageFromPlatformImage(std::shared_ptr<const NSImage> platformImage) {
    // Written as a negation so that a NaN width is refused too; the scale below divides by this
    // width.
    if (!platformImage || !platformImage->hasRepresentations() || !(platformImage->size().width > 0)) return ui::View();
    cairo_surface_t* surface = platformImage->bitmapSurface();
    if (!surface) return ui::View();
    // Pixels per point: 200 pixels across 100 points give 2.
    const double scale = platformImage->pixelWidth() / platformImage->size().width;
    return ui::Image(ui::Bitmap::wrap(surface, scale, platformImage));
}

std::optional<CIColor> ciColorFromPlatformColor(const NSColor& platformColor) { return CIColor::withColor(platformColor); }

}  // namespace nvk
