#pragma once
// How the adaptive mesh gradient chooses what it may cost, its palettes, the
// press-scaled configuration and the still rendering's circle layout.

#include <optional>
#include <vector>

#include "nvk/DeviceConditions.h"
#include "nvk/MeshGradientClock.h"
#include "nvk/ui/Color.h"

namespace nvk {

struct AdaptiveMeshGradientViewPerformanceConfiguration {
    bool canShowAnimatedGradient = true;
    bool canShowStaticGradient = true;
    bool useLimitedPlaybackForAnimatedGradient = false;
    friend bool operator==(const AdaptiveMeshGradientViewPerformanceConfiguration&,
                           const AdaptiveMeshGradientViewPerformanceConfiguration&) = default;
};

struct AdaptiveMeshGradientViewPalette {
    struct ColorPalette {
        std::vector<ui::Color> light;
        std::vector<ui::Color> dark;
        // Light for the light scheme, dark for any other.
        const std::vector<ui::Color>& forScheme(ui::ColorScheme scheme) const {
            return scheme == ui::ColorScheme::light ? light : dark;
        }
    };
    ColorPalette animatedColors;
    ColorPalette staticColors;

    static const AdaptiveMeshGradientViewPalette& standard();
};

enum class MeshGradientRendering { animated, staticGradient, placeholder, surface };

struct MeshGradientInputs {
    AdaptiveMeshGradientViewPerformanceConfiguration performance;
    ThermalState thermalState = ThermalState::nominal;
    bool isLowPowerModeEnabled = false;
    bool reduceMotion = false;
    bool hasPlaceholder = false;

    // Allowed, not low power, no reduce motion, and cooler than serious.
    bool showsAnimatedGradient() const;
    // Allowed and not low power (heat and reduce motion do not block it).
    bool showsStaticGradient() const;
    MeshGradientRendering rendering() const;
};

// The base configuration with speed and saturation scaled towards their
// multipliers by the press progress p (0 released, 1 pressed).
MeshAnimationConfiguration effectiveAnimationConfiguration(
    const MeshAnimationConfiguration& base, const std::optional<MeshPressInteractionConfiguration>& press,
    double pressProgress);

// Circle i of n of the still rendering: centre as fractions of the size,
// and its scale about that centre (diameter min(W, H)).
struct StaticMeshCircle {
    double x = 0;
    double y = 0;
    double scale = 1;
    friend bool operator==(const StaticMeshCircle&, const StaticMeshCircle&) = default;
};
StaticMeshCircle staticMeshCircle(std::size_t index, std::size_t count);

inline constexpr double kStaticMeshBlurRadius = 90;
inline constexpr double kLimitedPlaybackSeconds = 5;

}  // namespace nvk
