#pragma once
// Decorative gradient backgrounds: the animated mesh (its colour function on
// a frame timeline that pauses while the clock is frozen), a still one of
// large blurred circles, and the adaptive view that picks between them by
// what the caller allows and what the device can afford.

#include <optional>
#include <vector>

#include "nvk/AdaptiveMeshGradientRules.h"
#include "nvk/MeshGradientClock.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/ReduceMotion.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// The user asked for less motion (the host sets it from the desktop).
using ui::AccessibilityReduceMotionKey;

struct AnimatedMeshGradientView {
    using AnimationConfiguration = MeshAnimationConfiguration;
    using PressInteractionConfiguration = MeshPressInteractionConfiguration;
    using AnimationPhase = MeshAnimationPhase;
    using TimeState = MeshTimeState;

    ui::Binding<bool> isPlaying;
    std::vector<ui::Color> colors;
    AnimationConfiguration config;
    double seed = 0;  // the first value is kept for the view's identity

    ui::View body(ui::ViewContext& ctx) const;
};

// The animated mesh at one fixed animation time (stills, galleries).
ui::View meshGradientStill(std::vector<ui::Color> colors, MeshAnimationConfiguration config, double time);

struct StaticMeshGradientView {
    std::vector<ui::Color> colors;
    double blurRadius = kStaticMeshBlurRadius;
    ui::View body() const;
};

struct AdaptiveMeshGradientView {
    ui::Binding<bool> isPlaying;
    AdaptiveMeshGradientViewPalette palette;
    MeshAnimationConfiguration animationConfiguration;
    AdaptiveMeshGradientViewPerformanceConfiguration performanceConfiguration;
    std::optional<MeshPressInteractionConfiguration> pressInteractionConfiguration;
    bool useRandomInitialState = false;
    std::optional<ui::View> fallbackPlaceholder{};

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
