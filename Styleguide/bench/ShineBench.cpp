// Frame cost of shining placeholders beside still ones, and the work one
// tick of the shared shine timer causes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "VirtualClocks.h"
#include "nvk/MainExecutor.h"
#include "nvk/Shimmer.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;
using namespace nvk::ui;
using nvk::ui::bench::VirtualClocks;

namespace {

// 200 tiles in 20 rows: shining placeholders, or the same tiles still.
View placeholderGrid(int shining, int still) {
    std::vector<View> rows;
    int made = 0;
    for (int r = 0; r < 20; ++r) {
        std::vector<View> row;
        for (int c = 0; c < (shining + still) / 20; ++c, ++made) {
            bool shines = made < shining;
            row.push_back(shines ? Shimmer::rectangle() | frame(40, 14)
                                 : View(RoundedRectangle(4).fill(Color::gray.opacity(0.3))) | frame(40, 14));
        }
        rows.push_back(HStack({.spacing = 4}, std::move(row)));
    }
    return VStack({.spacing = 4}, std::move(rows));
}

std::unique_ptr<HeadlessHost> placeholderHost(int shining, int still) {
    HeadlessHost::Options o;
    o.size = {460, 360};
    o.scale = 2;
    auto host = std::make_unique<HeadlessHost>(placeholderGrid(shining, still), o);
    MainExecutor::shared().runUntilIdle();
    host->render();
    return host;
}

// One frame (clocks moved by a sixtieth of a second, then drawn) at scale 2.
void BM_PlaceholderFrame(benchmark::State& state) {
    const int shining = static_cast<int>(state.range(0));
    VirtualClocks clocks;
    auto host = placeholderHost(shining, 200 - shining);
    int frames = 0;
    const auto bodiesBefore = host->graph().bodyEvaluationCount();
    for (auto _ : state) {
        // Rebuilt before the placeholders' 60-second time-out stops them.
        if (++frames % 2400 == 0) {
            state.PauseTiming();
            host.reset();
            clocks.main.runUntilIdle();
            host = placeholderHost(shining, 200 - shining);
            state.ResumeTiming();
        }
        clocks.step(*host);
        benchmark::DoNotOptimize(host->render());
    }
    state.counters["bodies_per_frame"] =
        static_cast<double>(host->graph().bodyEvaluationCount() - bodiesBefore) / static_cast<double>(frames);
}
// 188 frames of 16 ms: two whole sweeps of the 1.5-second timer, so every
// run covers the same phases (a band's cost depends on where it is).
BENCHMARK(BM_PlaceholderFrame)->Arg(0)->Arg(200)->ArgName("shining")->Iterations(188)->Unit(benchmark::kMillisecond);

// A tick of the shared timer with 100 shining and 100 still tiles, in
// 50 ms frames (30 per tick): the bodies evaluated in the frame a tick
// lands in, beside those of the frame before it. Both count the shining
// views only (their sweep animates every frame); the still ones are never
// evaluated again.
void BM_ShineTimerTick(benchmark::State& state) {
    VirtualClocks clocks;
    auto host = placeholderHost(100, 100);
    double tickBodies = 0, plainBodies = 0;
    int ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 28; ++i) clocks.step(*host, 50);
        auto start = host->graph().bodyEvaluationCount();
        clocks.step(*host, 50);
        auto before = host->graph().bodyEvaluationCount();
        state.ResumeTiming();
        clocks.step(*host, 50);  // the frame the tick lands in
        state.PauseTiming();
        tickBodies += static_cast<double>(host->graph().bodyEvaluationCount() - before);
        plainBodies += static_cast<double>(before - start);
        ++ticks;
        if (ticks % 30 == 0) {
            host.reset();
            clocks.main.runUntilIdle();
            host = placeholderHost(100, 100);
        }
        state.ResumeTiming();
    }
    state.counters["bodies_tick_frame"] = tickBodies / ticks;
    state.counters["bodies_plain_frame"] = plainBodies / ticks;
}
BENCHMARK(BM_ShineTimerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
