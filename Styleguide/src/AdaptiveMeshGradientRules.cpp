/*
 * Holds the decisions and arithmetic behind a mesh gradient without drawing anything: the standard
 * colours, the rendering that suits the device's state, the effect of a press on the animation,
 * and the numbers for the circles of the static version. The checks meet in rendering(), which
 * falls from animated to static and then to a placeholder or plain surface.
 */
#include "nvk/AdaptiveMeshGradientRules.h"

namespace nvk {

namespace {

std::vector<ui::Color> rgb255(std::initializer_list<unsigned> hex) {
    std::vector<ui::Color> out;
    for (unsigned h : hex) out.push_back(ui::Color::hex(h));
    return out;
}

}  // namespace

const AdaptiveMeshGradientViewPalette& AdaptiveMeshGradientViewPalette::standard() {
    static const AdaptiveMeshGradientViewPalette palette{
        {rgb255({0xFFE7E5, 0xFFE9DD, 0xF8E3F5, 0xF6E5FE, 0xF1F2FD, 0xFEF3F6}),
         rgb255({0x483329, 0x492E2C, 0x422D3F, 0x3F2E4A, 0x323446, 0x483338})},
        {rgb255({0xDA67A5, 0x6496D5, 0xE16559, 0xBF64E0, 0xA93FBA, 0x846CE8}),
         rgb255({0xFF4FA2, 0x3B6BFF, 0xFF4A3A, 0xB446FF, 0xD032FF, 0x5A43FF})}};
    return palette;
}

bool MeshGradientInputs::showsAnimatedGradient() const {
    return performance.canShowAnimatedGradient && !isLowPowerModeEnabled && !reduceMotion &&
           (thermalState == ThermalState::nominal || thermalState == ThermalState::fair);
}

// Reduced motion and heat do not count here, so with reduced motion on, rendering() can still
// choose the static gradient. Low power mode rules out both gradients.
bool MeshGradientInputs::showsStaticGradient() const {
    return performance.canShowStaticGradient && !isLowPowerModeEnabled;
}

MeshGradientRendering MeshGradientInputs::rendering() const {
    if (showsAnimatedGradient()) return MeshGradientRendering::animated;
    if (showsStaticGradient()) return MeshGradientRendering::staticGradient;
    return hasPlaceholder ? MeshGradientRendering::placeholder : MeshGradientRendering::surface;
}

MeshAnimationConfiguration effectiveAnimationConfiguration(
    const MeshAnimationConfiguration& base, const std::optional<MeshPressInteractionConfiguration>& press,
    double p) {
    if (!press) return base;
    // Each factor runs from 1 at p = 0 to the full multiplier at p = 1; a multiplier of 3 at p =
    // 0.5 gives 2. p is not clamped here, and blend is left alone.
    return {base.speed * ((press->speedMultiplier - 1) * p + 1), base.blend,
            base.saturation * ((press->saturationMultiplier - 1) * p + 1)};
}

StaticMeshCircle staticMeshCircle(std::size_t i, std::size_t n) {
    // n divides, so it must be above 0. With n = 6, i = 4 gives 0.3, 0.5 and 1.5, while i = 5
    // gives 0.6, 0.6 and 1.0.
    const double step = static_cast<double>(i % 3) * 0.1;
    const bool even = i % 2 == 0;
    return {even ? 0.2 + step : 0.8 - step, 0.1 + 0.6 * static_cast<double>(i) / static_cast<double>(n),
            even ? 1.5 : 1.0};
}

}  // namespace nvk
