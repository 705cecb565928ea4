#pragma once
// The spray change effect: each impulse starts a ping, a burst of eleven
// particles that leap up out of `origin`, fan out, twinkle and vanish as a
// critically damped spring carries the ping from 0 to 1. A ping's picture is
// a pure function of its id and progress (see SprayParticles.h). Particles
// are drawn on a canvas reaching 320 points above the host view, 160 to each
// side and 40 below, behind the host or in a named particle layer.

#include <cstdint>
#include <functional>
#include <vector>

#include "nvk/ChangeEffect.h"
#include "nvk/ParticleLayer.h"
#include "nvk/Spring.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

struct SpraySimulation : Simulative {
    bool hapticsEnabled = false;  // stored; no haptic event is played on this platform
    // The particle shapes; the particles of a burst cycle through them.
    std::vector<ui::View> particles;
    long impulses = 0;
    double velocity = 0;
    ui::UnitPoint origin = ui::UnitPoint::center();
    ParticleLayer layer = ParticleLayer::local();

    SpraySimulation() = default;
    SpraySimulation(bool haptics, std::vector<ui::View> shapes, long impulseCount_, double initialVelocity_,
                    ui::UnitPoint origin_, ParticleLayer layer_)
        : hapticsEnabled(haptics), particles(std::move(shapes)), impulses(impulseCount_),
          velocity(initialVelocity_), origin(origin_), layer(std::move(layer_)) {}
    SpraySimulation(const SpraySimulation&) = default;
    SpraySimulation& operator=(const SpraySimulation&) = default;

    long impulseCount() const override { return impulses; }
    void setImpulseCount(long count) override { impulses = count; }
    double initialVelocity() const override { return velocity; }
    void setInitialVelocity(double v) override { velocity = v; }

    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

// The change effect: each change of the watched value starts one ping.
AnyChangeEffect sprayEffect(ui::UnitPoint origin, ParticleLayer layer, bool hapticsEnabled,
                            const std::function<std::vector<ui::View>()>& particles);

}  // namespace nvk
