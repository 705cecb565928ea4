// Animation frames: 200 tiles moving and fading at once, one frame each
// (clock tick, update, layout, drawing at scale 2), beside a still frame
// of the same screen, and the redraws a screen asks for while nothing moves.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nvk/ui/Animatable.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk::ui;

namespace {

constexpr int kTiles = 200;

struct Tiles {
    std::shared_ptr<std::optional<State<bool>>> out;
    View body(ViewContext& ctx) const {
        auto on = ctx.state(false);
        *out = on;
        std::vector<View> rows;
        for (int r = 0; r < kTiles / 20; ++r) {
            std::vector<View> row;
            for (int c = 0; c < 20; ++c) {
                int i = r * 20 + c;
                row.push_back(ZStack({RoundedRectangle(8).fill(Color::accentColor), Text(std::to_string(i))}) | frame(32, 32) |
                              opacity(on.get() ? 0.4 : 1) | offset(0, on.get() ? 6 : 0));
            }
            rows.push_back(HStack({.spacing = 6}, std::move(row)));
        }
        return VStack({.spacing = 6}, std::move(rows)) | padding(12);
    }
};

HeadlessHost::Options tilesScreen() {
    HeadlessHost::Options o;
    o.size = {780, 420};
    o.scale = 2;
    return o;
}

// Every tile in the middle of its animation on every frame.
void BM_TwoHundredViewsAnimatingFrame(benchmark::State& state) {
    auto on = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Tiles{on}, tilesScreen());
    withAnimation(Animation::linear(1).repeatForever(), [&] { (*on)->set(true); });
    host.update();
    for (auto _ : state) {
        host.advanceTime(1.0 / 60);
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_TwoHundredViewsAnimatingFrame)->Unit(benchmark::kMillisecond);

// The same screen standing still: a full redraw of the window.
void BM_TwoHundredViewsStillFrame(benchmark::State& state) {
    auto on = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Tiles{on}, tilesScreen());
    for (auto _ : state) {
        host.advanceTime(1.0 / 60);
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_TwoHundredViewsStillFrame)->Unit(benchmark::kMillisecond);

// Clock ticks on a screen whose animation has ended: a window draws again
// only when a tick answers that something moved (goal: never).
void BM_RedrawsWhileNothingAnimates(benchmark::State& state) {
    auto on = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Tiles{on}, tilesScreen());
    withAnimation(Animation::linear(0.2), [&] { (*on)->set(true); });
    host.advanceTime(1);
    std::uint64_t redraws = 0;
    auto recorded = host.graph().recordedNodeCount();
    auto evaluations = host.graph().bodyEvaluationCount();
    for (auto _ : state) redraws += host.advanceTime(1.0 / 60) ? 1 : 0;
    state.counters["redraws"] = static_cast<double>(redraws);
    state.counters["nodes_recorded"] = static_cast<double>(host.graph().recordedNodeCount() - recorded);
    state.counters["evaluations"] = static_cast<double>(host.graph().bodyEvaluationCount() - evaluations);
}
BENCHMARK(BM_RedrawsWhileNothingAnimates)->Unit(benchmark::kMicrosecond);

}  // namespace
