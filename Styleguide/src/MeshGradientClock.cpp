/*
 * Supplies the time and the colours of a moving mesh gradient on the CPU. MeshTimeState turns a
 * clock reading into animation time that speeds up and slows down smoothly, and that time plus a
 * seed goes into the shader arguments. Six coloured points are then placed on their orbits, and
 * each sample is a distance-weighted mean of their colours. The single-position and raster entry
 * points share the same shading code.
 */
#include "nvk/MeshGradientClock.h"

#include <algorithm>
#include <cmath>

#include "nvk/CollectionHelpers.h"

namespace nvk {

// Integrates speed since the anchor. Ramping up, speed grows linearly from 0, so the area is
// speed·m²/(2d), plus full speed after the ramp: with speed 1, d 2 and tau 3 that is 1 + 1 = 2.
// The ramp phases divide by rampDuration, so it must not be zero there.
double MeshTimeState::animationTime(double date, double speed) const {
    const double tau = date - anchorDate;
    const double a = accumulatedTimeAtAnchor;
    const double d = rampDuration;
    const double m = d < tau ? d : tau;
    switch (phase) {
    case MeshAnimationPhase::frozen:
        return a;
    case MeshAnimationPhase::steady:
        return a + speed * tau;
    case MeshAnimationPhase::rampingUp:
        return a + speed * m * m / (2 * d) + (tau > d ? speed * (tau - d) : 0.0);
    case MeshAnimationPhase::rampingDown:
        // Uses the speed stored when the ramp began, not the argument. Once tau passes d, m stays
        // at d and the total holds at a + rampStartSpeed·d/2.
        return a + rampStartSpeed * m - rampStartSpeed * m * m / (2 * d);
    }
    return a;
}

void MeshTimeState::reanchor(double date, double speed) {
    // Must be read before the anchor moves, and with the speed and phase that applied until now;
    // otherwise the animation would jump.
    const double reached = animationTime(date, speed);
    anchorDate = date;
    accumulatedTimeAtAnchor = reached;
}

std::optional<MeshShaderArguments> meshShaderArguments(ui::Size measuredSize, double seed, double animationTime,
                                                       const MeshAnimationConfiguration& config,
                                                       const std::vector<ui::Color>& colors) {
    if (colors.empty()) return std::nullopt;
    MeshShaderArguments args;
    // An empty size leaves args.size at its default instead of storing a zero, by which meshColor
    // would divide.
    if (measuredSize.width > 0 && measuredSize.height > 0) {
        args.size = {static_cast<float>(measuredSize.width), static_cast<float>(measuredSize.height)};
    }
    // The seed is only a time offset: two seeds show the same orbits at different moments.
    args.time = static_cast<float>(seed + animationTime);
    args.blend = static_cast<float>(config.blend);
    args.saturation = static_cast<float>(config.saturation);
    for (std::ptrdiff_t k = 0; k < 6; ++k) args.colors[static_cast<std::size_t>(k)] = colors[static_cast<std::size_t>(cyclicIndex(colors, k))];
    return args;
}

namespace {

// Each point's path: centre plus amplitude × (sin(fx·t + px), cos(fy·t + py)),
// with frequencies that share no small ratio so the field never repeats
// visibly.
struct Orbit {
    float cx, cy, ax, ay, fx, fy, px, py;
};
constexpr Orbit kOrbits[6] = {
    {0.20f, 0.25f, 0.18f, 0.20f, 0.31f, 0.23f, 0.0f, 1.3f},  {0.80f, 0.20f, 0.20f, 0.16f, 0.27f, 0.37f, 2.1f, 0.4f},
    {0.50f, 0.50f, 0.30f, 0.28f, 0.19f, 0.29f, 4.2f, 2.7f},  {0.15f, 0.80f, 0.17f, 0.19f, 0.41f, 0.17f, 1.1f, 3.9f},
    {0.85f, 0.80f, 0.19f, 0.18f, 0.23f, 0.33f, 5.3f, 0.9f},  {0.50f, 0.10f, 0.25f, 0.12f, 0.13f, 0.43f, 3.3f, 5.1f},
};

struct Points {
    float x[6], y[6];
    float r[6], g[6], b[6];
};

// Nothing here depends on the sample position, so a raster computes the orbits and resolves the
// colours once, not per sample.
Points pointsAt(const MeshShaderArguments& args, ui::ColorScheme scheme) {
    Points p{};
    for (int i = 0; i < 6; ++i) {
        const Orbit& o = kOrbits[i];
        p.x[i] = o.cx + o.ax * std::sin(o.fx * args.time + o.px);
        p.y[i] = o.cy + o.ay * std::cos(o.fy * args.time + o.py);
        ui::RGBA c = args.colors[static_cast<std::size_t>(i)].resolve(scheme);
        p.r[i] = static_cast<float>(c.red);
        p.g[i] = static_cast<float>(c.green);
        p.b[i] = static_cast<float>(c.blue);
    }
    return p;
}

// Weights fall off as exp(-k·d²) in unit coordinates; blend 2 gives broad
// washes, 12 distinct patches. Not below 1, so a zero blend is still a mean.
float sharpness(float blend) { return std::max(1.0f, blend) * 1.5f; }

ui::RGBA shade(const Points& p, float u, float v, float k, float saturation) {
    float sw = 0, sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < 6; ++i) {
        const float dx = u - p.x[i], dy = v - p.y[i];
        // The small floor keeps the divisor above zero far from the points. At blend 12, k is 18
        // and a distance of 1 gives about 1.5e-8, so the floor dominates and the colour nears the
        // plain mean.
        const float w = std::exp(-k * (dx * dx + dy * dy)) + 1e-6f;
        sw += w;
        sr += w * p.r[i];
        sg += w * p.g[i];
        sb += w * p.b[i];
    }
    float r = sr / sw, g = sg / sw, b = sb / sw;
    const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // Saturation 0 gives the grey of equal luminance and 1 changes nothing; larger values can
    // leave the range, hence the clamp.
    r = std::clamp(lum + (r - lum) * saturation, 0.0f, 1.0f);
    g = std::clamp(lum + (g - lum) * saturation, 0.0f, 1.0f);
    b = std::clamp(lum + (b - lum) * saturation, 0.0f, 1.0f);
    return {r, g, b, 1};
}

}  // namespace

ui::RGBA meshColor(ui::Point position, const MeshShaderArguments& args, ui::ColorScheme scheme) {
    const Points p = pointsAt(args, scheme);
    return shade(p, static_cast<float>(position.x) / args.size[0], static_cast<float>(position.y) / args.size[1],
                 sharpness(args.blend), args.saturation);
}

void meshColorRaster(const MeshShaderArguments& args, ui::ColorScheme scheme, int width, int height,
                     std::vector<ui::RGBA>& out, ui::Rect area) {
    // A non-positive width or height empties the output, so no samples of an earlier call remain.
    out.resize(static_cast<std::size_t>(std::max(0, width) * std::max(0, height)));
    if (width <= 0 || height <= 0) return;
    const Points p = pointsAt(args, scheme);
    const float k = sharpness(args.blend);
    std::size_t n = 0;
    for (int y = 0; y < height; ++y) {
        // Samples at cell centres in unit coordinates: over an area from 0 to 1, four rows fall at
        // 0.125, 0.375, 0.625 and 0.875. The area may reach outside that range.
        const auto v = static_cast<float>(area.minY() + area.height() * (y + 0.5) / height);
        for (int x = 0; x < width; ++x) {
            const auto u = static_cast<float>(area.minX() + area.width() * (x + 0.5) / width);
            out[n++] = shade(p, u, v, k, args.saturation);
        }
    }
}

}  // namespace nvk
