// Shadowed cards drawn cold (outlines blurred afresh) and warm (outlines
// kept), and one drag event on a screen of cards: its cost and how many
// sizes layout computes again for it.

#include <benchmark/benchmark.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

using namespace nvk::ui;

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 10;

View card(Color fill) { return RoundedRectangle(12).fill(fill) | frame(40, 30) | shadow(Color::black.opacity(0.3), 12, 0, 4); }

// The grid measures 20 * 40 + 19 * 8 = 952 points across and 10 * 30 + 9 * 8 = 372 down;
// BM_DragEventRelayout repeats this sum to find its first card.
View cards(Color fill) {
    std::vector<View> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<View> row;
        for (int c = 0; c < kColumns; ++c) row.push_back(card(fill));
        rows.push_back(HStack(HStackOptions{.spacing = 8}, std::move(row)));
    }
    return VStack(VStackOptions{.spacing = 8}, std::move(rows));
}

HeadlessHost::Options cardsScreen() { return {.size = {1000, 420}, .scale = 2}; }

void BM_ShadowCardsCold(benchmark::State& state) {
    HeadlessHost host(cards(Color::white), cardsScreen());
    host.render();
    bool flip = false;
    for (auto _ : state) {
        // A new fill re-records every card, so each outline is blurred again.
        state.PauseTiming();
        // The first pass turns flip true and paints grey over the white already rendered, so each
        // new root differs in fill from the one before it.
        flip = !flip;
        host.graph().setRoot(cards(flip ? Color::grayscale(0.98) : Color::white));
        // Updating while the timer is paused leaves only render() in the measured time.
        host.update();
        state.ResumeTiming();
        benchmark::DoNotOptimize(host.render());
    }
    state.counters["cards"] = kColumns * kRows;
}
BENCHMARK(BM_ShadowCardsCold)->Unit(benchmark::kMillisecond);

void BM_ShadowCardsWarm(benchmark::State& state) {
    HeadlessHost host(cards(Color::white), cardsScreen());
    // This untimed render does the first blur, so the loop starts with the outlines already there.
    host.render();
    for (auto _ : state) benchmark::DoNotOptimize(host.render());
    state.counters["cards"] = kColumns * kRows;
}
BENCHMARK(BM_ShadowCardsWarm)->Unit(benchmark::kMillisecond);

// A draggable card among 199 still ones; it follows the pointer by offset.
struct DraggableCard {
    View body(ViewContext& ctx) const {
        auto moved = ctx.state(Point{});
        return RoundedRectangle(12).fill(Color::accentColor) | frame(40, 30) | offset(moved->x, moved->y) |
               gesture(DragGesture{.minimumDistance = 0}.onChanged([moved](const DragValue& v) {
                   // The translation replaces the stored offset rather than being added to it,
                   // since it is measured from the press.
                   moved.set({v.translation.width, v.translation.height});
               }));
    }
};

struct DragScreen {
    View body() const {
        std::vector<View> rows;
        for (int r = 0; r < kRows; ++r) {
            std::vector<View> row;
            // Only the top left cell can be dragged; the explicit View gives both arms of the
            // conditional one type.
            for (int c = 0; c < kColumns; ++c) row.push_back(r == 0 && c == 0 ? View(DraggableCard{}) : card(Color::white));
            rows.push_back(HStack(HStackOptions{.spacing = 8}, std::move(row)));
        }
        return VStack(VStackOptions{.spacing = 8}, std::move(rows));
    }
};

void BM_DragEventRelayout(benchmark::State& state) {
    HeadlessHost host(DragScreen{}, cardsScreen());
    host.render();
    // The first card's centre.
    Point at{(1000 - (kColumns * 40 + (kColumns - 1) * 8)) / 2.0 + 20, (420 - (kRows * 30 + (kRows - 1) * 8)) / 2.0 + 15};
    // The press lands at (24 + 20, 24 + 15) = (44, 39), 24 being the margin around the centred
    // grid. It happens once, before the size count is read, so the loop measures moves alone.
    host.pointerDown(at);
    auto sizesBefore = host.graph().sizeComputationCount();
    double x = at.x;
    for (auto _ : state) {
        // x keeps growing, so no event repeats the last translation.
        x += 1;
        host.pointerMoved({x, at.y});
    }
    state.counters["sizes_per_event"] = benchmark::Counter(
        static_cast<double>(host.graph().sizeComputationCount() - sizesBefore) / static_cast<double>(state.iterations()));
    // Releasing after the counter is worked out keeps the release's own layout out of the average.
    host.pointerUp({x, at.y});
}
BENCHMARK(BM_DragEventRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace
