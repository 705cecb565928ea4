#pragma once
// Pixel effects: shadows, blur, brightness, saturation and materials.
// They change drawing only, never layout; a shadow's blurred outline is
// kept while the shadowed subtree draws the same.

#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/MaterialBackdrop.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// A blurred copy of the content's alpha in `color`, moved by (x, y),
// under the content.
View shadowed(View content, Color color, double radius, double x, double y);
inline auto shadow(Color color, double radius, double x = 0, double y = 0) {
    return decorator([=](View c) { return shadowed(std::move(c), color, radius, x, y); });
}
inline auto shadow(double radius, double x = 0, double y = 0) { return shadow(Color::black.opacity(0.33), radius, x, y); }

// Gaussian-like blur (three box passes). An opaque blur treats the content
// as extending past its edges and keeps it fully opaque in its frame.
View blurred(View content, double radius, bool opaque);
inline auto blur(double radius, bool opaque = false) {
    return decorator([=](View c) { return blurred(std::move(c), radius, opaque); });
}
// Adds `amount` (-1...1) to each colour channel.
View brightened(View content, double amount);
inline auto brightness(double amount) {
    return decorator([=](View c) { return brightened(std::move(c), amount); });
}
// 0 is grey, 1 unchanged, above 1 more vivid.
View saturated(View content, double amount);
inline auto saturation(double amount) {
    return decorator([=](View c) { return saturated(std::move(c), amount); });
}

// The window's content beneath, blurred and tinted (MaterialBackdrop.h).
View withMaterial(View content, Material material, AnyShape shape);
inline auto background(Material material) {
    return decorator([material](View c) {
        return withMaterial(std::move(c) | environment<BackgroundMaterialKey>(material), material, AnyShape(Rectangle{}));
    });
}
template <Shape S>
auto background(Material material, S shape) {
    AnyShape s(std::move(shape));
    return decorator([material, s](View c) {
        return withMaterial(std::move(c) | environment<BackgroundMaterialKey>(material), material, s);
    });
}

}  // namespace nvk::ui
