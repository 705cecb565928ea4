// Frame cost of the drawn effects: the animated mesh gradient over a large
// window, a frozen one (which should ask for no frames at all), and a busy
// spray of twenty bursts.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "VirtualClocks.h"
#include "nvk/MainExecutor.h"
#include "nvk/MeshGradientViews.h"
#include "nvk/SpraySimulation.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

using namespace nvk;
using namespace nvk::ui;
using nvk::ui::bench::VirtualClocks;

namespace {

struct Mesh {
    bool playing;
    View body(ViewContext& ctx) const {
        auto on = ctx.state(playing);
        return AdaptiveMeshGradientView{on.binding(), AdaptiveMeshGradientViewPalette::standard(),
                                        MeshAnimationConfiguration::moderate(), {true, true, false}, std::nullopt,
                                        false, std::nullopt};
    }
};

std::unique_ptr<HeadlessHost> meshHost(bool playing) {
    HeadlessHost::Options o;
    o.size = {1200, 800};
    o.scale = 2;
    auto host = std::make_unique<HeadlessHost>(Mesh{playing}, o);
    host->render();
    return host;
}

// One playing frame at 1200 × 800 points, scale 2: colour field, upscale, draw.
void BM_AnimatedMeshFrame(benchmark::State& state) {
    VirtualClocks clocks;
    auto host = meshHost(true);
    for (auto _ : state) {
        clocks.step(*host);
        benchmark::DoNotOptimize(host->render());
    }
}
BENCHMARK(BM_AnimatedMeshFrame)->Unit(benchmark::kMillisecond);

// A stopped gradient after its drift to rest: frames asked for and bodies
// evaluated per 60 ticks of the clock (both should be 0).
void BM_FrozenMeshTicks(benchmark::State& state) {
    VirtualClocks clocks;
    auto host = meshHost(false);
    for (int i = 0; i < 200; ++i) clocks.step(*host);  // past the 3 s ramp down
    double asked = 0, bodies = 0, rounds = 0;
    for (auto _ : state) {
        const auto before = host->graph().bodyEvaluationCount();
        for (int i = 0; i < 60; ++i) asked += clocks.step(*host) ? 1 : 0;
        bodies += static_cast<double>(host->graph().bodyEvaluationCount() - before);
        ++rounds;
    }
    state.counters["frames_asked_per_60"] = asked / rounds;
    state.counters["bodies_per_60"] = bodies / rounds;
}
BENCHMARK(BM_FrozenMeshTicks)->Unit(benchmark::kMicrosecond);

struct Sprayer {
    std::shared_ptr<std::optional<State<long>>> count;
    View body(ViewContext& ctx) const {
        auto n = ctx.state(0L);
        *count = n;
        SpraySimulation spray(false,
                              {Circle{}.fill(Color::rgb(1, 0.3, 0.2)) | frame(14, 14),
                               RoundedRectangle(3).fill(Color::rgb(0.2, 0.5, 1)) | frame(12, 12)},
                              n.get(), 0, UnitPoint::center(), nvk::ParticleLayer::local());
        return View(Color::clear) | frame(120, 44) | spray;
    }
};

// Twenty live bursts of eleven particles, one frame at 60 fps, scale 2.
void BM_SprayFrame(benchmark::State& state) {
    VirtualClocks clocks;
    auto count = std::make_shared<std::optional<State<long>>>();
    HeadlessHost::Options o;
    o.size = {520, 480};
    o.scale = 2;
    HeadlessHost host(Sprayer{count}, o);
    host.render();
    long next = 0;
    auto refill = [&] {
        for (int i = 0; i < 20; ++i) {
            (*count)->set(++next);
            host.update();
        }
    };
    refill();
    for (auto _ : state) {
        const bool live = clocks.step(host);
        benchmark::DoNotOptimize(host.render());
        if (!live) {  // all twenty settled: the next twenty
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SprayFrame)->Unit(benchmark::kMillisecond);

}  // namespace
