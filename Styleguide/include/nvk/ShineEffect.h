#pragma once
// The design system's glint: a soft band of light that sweeps once across
// a view from its leading to its trailing side, painted only over the
// view's opaque pixels (source-atop). `ShineModifier`'s animatable value
// drives the sweep: its fractional part is the progress. `shineEffect`
// plays one sweep per change of a watched value.

#include <functional>
#include <optional>
#include <vector>

#include "nvk/ChangeEffect.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

struct ShineModifier {
    ui::Color color;
    // Radians; none: the angle of the view's diagonal.
    std::optional<double> angle;
    double gradientStride = 0.2;
    double pulseIntensity = 10;
    std::function<double(double)> amplitude;
    double animatableData = 0;

    ui::View body(ui::View content) const;

    // The band's geometry and colours at a progress, for a view of `size`.
    struct Band {
        double angle = 0;
        ui::Rect bounds;       // the rotated bounding rectangle R
        ui::Point center;      // the band's centre before rotation
        std::vector<double> opacities;  // evenly spaced, leading to trailing
        double opacity = 1;    // 1 - p^8
    };
    Band band(ui::Size size, double progress) const;
};

// The sweep's progress: the single-precision remainder of the value
// modulo 1, its sign following the value.
double shineProgress(double animatableData);

// One sweep per change: an ease-in-out of `duration` when `animated`
// (else none), a cooldown of 0.33 s.
AnyChangeEffect shineEffect(bool animated, ui::Color color, std::optional<double> angle,
                            std::function<double(double)> amplitude, double duration);

// sin, the amplitude every caller of the design system passes.
double sineAmplitude(double progress);

}  // namespace nvk
