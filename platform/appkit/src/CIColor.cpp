/*
 * Converts an NSColor to sRGB and takes its four components; a failed conversion or missing
 * component gives nothing.
 */
#include "nvk/CIColor.h"

namespace nvk {

std::optional<CIColor> CIColor::withColor(const NSColor& color) {
    const auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    if (!rgb) return std::nullopt;
    const auto c = rgb->cgColorComponents();
    if (c.size() < 4) return std::nullopt;
    return CIColor{c[0], c[1], c[2], c[3]};
}

}  // namespace nvk
