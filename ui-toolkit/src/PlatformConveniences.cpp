/*
 * Renders a view to a bitmap and wraps its surface as an NSImage, or gives null when rendering
 * yields nothing.
 */
#include "nvk/PlatformConveniences.h"

namespace nvk {

std::shared_ptr<NSImage> platformImage(const ui::ImageRenderer& renderer) {
    auto bitmap = renderer.render();
    if (!bitmap) return nullptr;
    return NSImage::withSurface(bitmap->surface(), bitmap->size());
}

}  // namespace nvk
