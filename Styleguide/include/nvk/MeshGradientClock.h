#pragma once
// The animated mesh gradient's clock and shader contract, apart from the view.
//
// Animation time is a value at an anchor date plus a closed form of the
// seconds since then, so a frame writes no state and a change of speed or
// phase re-anchors first: the time never jumps, only its rate changes.
// Dates are seconds on the clock the view's timeline runs on.

#include <array>
#include <optional>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"

namespace nvk {

struct MeshAnimationConfiguration {
    double speed = 1;       // animation-time units per second at full speed
    double blend = 6;       // how far each colour reaches into its neighbours
    double saturation = 1;  // 1 leaves the colours as they are

    static MeshAnimationConfiguration fast() { return {3, 2, 1}; }
    static MeshAnimationConfiguration slow() { return {1, 6, 1}; }
    static MeshAnimationConfiguration moderate() { return {1.5, 12, 1}; }
    friend bool operator==(const MeshAnimationConfiguration&, const MeshAnimationConfiguration&) = default;
};

struct MeshPressInteractionConfiguration {
    double speedMultiplier = 1;
    double saturationMultiplier = 1;
    double releaseDuration = 0;
    friend bool operator==(const MeshPressInteractionConfiguration&,
                           const MeshPressInteractionConfiguration&) = default;
};

enum class MeshAnimationPhase { frozen, steady, rampingUp, rampingDown };

struct MeshTimeState {
    MeshAnimationPhase phase = MeshAnimationPhase::frozen;
    double anchorDate = 0;
    double accumulatedTimeAtAnchor = 0;
    double rampDuration = 3;
    double rampStartSpeed = 0;

    // The animation time at `date` under `speed` (the ramp down runs from
    // rampStartSpeed and ignores it). Reads only.
    double animationTime(double date, double speed) const;
    // Carries the time reached at `date` into the anchor; phase and ramp
    // fields stay.
    void reanchor(double date, double speed);
    friend bool operator==(const MeshTimeState&, const MeshTimeState&) = default;
};

// The ten arguments of the colour function, in order.
struct MeshShaderArguments {
    std::array<float, 2> size{1, 1};
    float time = 0;
    float blend = 0;
    float saturation = 0;
    std::array<ui::Color, 6> colors{};
};

// None for no colours (nothing is drawn). A size not yet laid out (either
// side not positive) is passed as (1, 1); the seed is added in double
// before the time is narrowed.
std::optional<MeshShaderArguments> meshShaderArguments(ui::Size measuredSize, double seed, double animationTime,
                                                       const MeshAnimationConfiguration& config,
                                                       const std::vector<ui::Color>& colors);

// The colour function: six colour points drifting on fixed Lissajous paths
// at the given time, each pixel a Gaussian-weighted mean of them (blend
// sharpens the weights), then saturation scaled about the luminance.
// `position` is in the same units as args.size. Straight sRGB, alpha 1.
ui::RGBA meshColor(ui::Point position, const MeshShaderArguments& args, ui::ColorScheme scheme);

// The colour function over a width × height raster (row-major), each
// sample at the centre of its cell of `area`, given in fractions of the
// frame (the whole frame by default; beyond it for margins).
void meshColorRaster(const MeshShaderArguments& args, ui::ColorScheme scheme, int width, int height,
                     std::vector<ui::RGBA>& out, ui::Rect area = ui::Rect(0, 0, 1, 1));

}  // namespace nvk
