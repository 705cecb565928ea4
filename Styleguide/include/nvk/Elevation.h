#pragma once
// The design system's vocabulary for raised views: a one- or two-layer
// drop shadow with the four presets, how a subtree shows the disabled
// state, and the short fade.

#include <optional>

#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class DisabledStateStyle { default_, none };

struct DisabledStateStyleKey {
    using Value = DisabledStateStyle;
    static Value defaultValue() { return DisabledStateStyle::default_; }
};
inline auto disabledStateStyle(DisabledStateStyle style) { return ui::environment<DisabledStateStyleKey>(style); }

// Ease-in-out over 0.2 s; a new value on every read.
std::optional<ui::Animation> styleguideFadeAnimation();
// The opacity transition with that animation.
ui::AnyTransition styleguideFadeTransition();

struct Elevation {
    struct Shadow {
        ui::Color color;
        double radius = 0;  // blur radius in points
        double x = 0;
        double y = 0;
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    Shadow primary;
    // Drawn over the first when present.
    std::optional<Shadow> secondary{};
    friend bool operator==(const Elevation&, const Elevation&) = default;

    // The presets, made once on first use.
    struct NorvIK {
        static const Elevation& level1();
        static const Elevation& level2();
        static const Elevation& level3();
        static const Elevation& level4();
    };
};

// Two shadows, always: the second is clear with radius 0 without a
// secondary, so the view's structure does not depend on it.
struct ElevationModifier {
    Elevation elevation;
    ui::View body(ui::View content) const;
};
inline auto elevation(Elevation e) { return ElevationModifier{std::move(e)}; }

}  // namespace nvk
