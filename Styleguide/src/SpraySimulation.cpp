/*
 * Adds a spray of particles to a view each time its impulse count changes. The body keeps the live
 * pings in view state: an impulse appends one, each timeline date change steps the list, and a
 * canvas larger than the host draws the snapshot taken when the body ran. Pings that settle are
 * removed by the step, which eventually leaves the list empty again.
 */
#include "nvk/SpraySimulation.h"

#include <cmath>
#include <numbers>

#include "nvk/SprayParticles.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Canvas.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/TimelineView.h"

namespace nvk {

namespace {

constexpr double kDegrees = std::numbers::pi / 180;

void drawPings(ui::GraphicsContext& g, ui::Size size, const std::vector<spray::Ping>& pings, bool hoisted,
               ui::UnitPoint origin) {
    std::vector<ui::CanvasSymbol> shapes;
    // Symbols are looked up by index from 0 until one is missing, so the count need not be passed
    // in. The shapes must therefore be numbered without gaps.
    for (std::size_t i = 0;; ++i) {
        auto s = g.resolveSymbol(i);
        if (!s) break;
        shapes.push_back(*s);
    }
    if (shapes.empty() || pings.empty()) return;
    // The canvas size includes the outsets that the negative padding in body adds, so they are
    // taken off to recover the host's own size.
    const double hostWidth = size.width - 2 * spray::kOutsetSide;
    const double hostHeight = size.height - spray::kOutsetTop - spray::kOutsetBottom;
    // The centre of the host area, moved to the host's origin point.
    g.translateBy(size.width * 0.5 + (origin.x - 0.5) * hostWidth,
                  hostHeight * 0.5 + spray::kOutsetTop + (origin.y - 0.5) * hostHeight);
    // The first shape's size sets the travel distances for all the shapes, whatever their own
    // sizes are.
    const ui::Size first = shapes.front().size;
    for (const auto& ping : pings) {
        const float p = ping.progress;
        const auto ps =
            spray::particles(ping.id, p, size.width, size.height, first.width, first.height, shapes.size());
        if (hoisted) g.opacity = spray::hoistedOpacity(p);
        for (const auto& q : ps) {
            // Each particle gets its own layer so that its brightness and transforms do not carry
            // over to the next one. The first rotation turns the direction of the offset; the one
            // after the translation spins the shape about its new position.
            g.drawLayer([&](ui::GraphicsContext& layer) {
                layer.addBrightness(q.brightness);
                layer.rotate(q.tiltBefore * kDegrees);
                layer.translateBy(q.x, q.y);
                layer.scaleBy(q.scale, q.scale);
                layer.rotate(q.tiltAfter * kDegrees);
                layer.draw(shapes[q.shape], {0, 0});
            });
        }
    }
}

}  // namespace

ui::View SpraySimulation::body(ui::ViewContext& ctx, ui::View content) const {
    auto pings = ctx.state(std::vector<spray::Ping>{});
    const auto& names = ctx.environment<ParticleLayerNames>();
    const auto name = layer.name();
    // A layer counts as hoisted only when it has a name and that name is present in the
    // environment.
    const bool hoisted = name && names.contains(*name);
    // Drawing uses this copy, while the callbacks change the list through the state handle.
    const auto live = pings.get();
    const auto shapes = particles;
    const auto from = origin;
    auto timeline = ui::TimelineView({0, live.empty()}, [pings, live, shapes, hoisted, from](const ui::TimelineContext& t) {
        return ui::Canvas([live, hoisted, from](ui::GraphicsContext& g, ui::Size size) {
                   drawPings(g, size, live, hoisted, from);
               },
                          shapes) |
               ui::padding(ui::EdgeInsets{-spray::kOutsetTop, -spray::kOutsetSide, -spray::kOutsetBottom,
                                          -spray::kOutsetSide}) |
               ui::allowsHitTesting(false) |
               ui::onChange<double>(t.date, [pings](const double& previous, const double& date) {
                   ui::withAnimation(std::nullopt, [&] {
                       pings.mutate([&](std::vector<spray::Ping>& all) { spray::step(all, date - previous); });
                   });
               });
    });
    const double startVelocity = velocity;
    return particleEmitter(std::move(content), ui::Alignment::center, layer, !live.empty(), std::move(timeline), true) |
           ui::onChange<long>(impulses, [pings, startVelocity](const long&, const long& n) {
               ui::withAnimation(std::nullopt, [&] {
                   pings.mutate([&](std::vector<spray::Ping>& all) {
                       // The impulse number becomes the ping's id and thus its random seed, so
                       // each impulse has its own repeatable pattern. Progress runs from 0 towards
                       // a target of 1.
                       all.push_back({static_cast<std::uint64_t>(n), 0, static_cast<float>(startVelocity), 1});
                   });
               });
           });
}

AnyChangeEffect sprayEffect(ui::UnitPoint origin, ParticleLayer layer, bool hapticsEnabled,
                            const std::function<std::vector<ui::View>()>& particles) {
    // The shape builder runs once here, and the resulting views are captured by value for every
    // later trigger.
    auto shapes = particles();
    return AnyChangeEffect::modifierNoAnimation<SpraySimulation>(
        [=](std::int64_t n) { return SpraySimulation(hapticsEnabled, shapes, static_cast<long>(n), 0, origin, layer); });
}

}  // namespace nvk
