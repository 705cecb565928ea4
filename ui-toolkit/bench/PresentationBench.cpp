// The presentation queue under 10,000 random operations; one drag step on
// a bottom sheet over a screen of rows.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "nvk/DraggableBottomSheet.h"
#include "nvk/PresentationQueue.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace {

// The operations are drawn once, before the timed loop and from a fixed seed, so every iteration
// and every run replays the same sequence. With only eight values for 10,000 operations, repeats
// are frequent, as are calls for a value that isn't queued.
void BM_PresentationQueueRandomOperations(benchmark::State& state) {
    std::mt19937 random(42);
    std::vector<std::pair<int, int>> operations(10000);
    for (auto& op : operations) op = {int(random() % 6), int(random() % 8)};
    for (auto _ : state) {
        // A fresh queue for each iteration keeps leftovers of one replay from changing the next.
        // The callbacks are empty, so only the queue's own work is timed.
        nvk::PresentationQueue<int> q([](int) {}, [](int) {}, [](int) {});
        for (auto [kind, v] : operations) {
            switch (kind) {
                case 0: q.enqueue(v); break;
                case 1: q.present(v); break;
                case 2: q.dismiss(v); break;
                case 3: q.finishDismissal(v); break;
                case 4: q.removeAll([v](int w) { return w == v; }); break;
                case 5: q.markRequiresManualOnDismiss(v); break;
            }
        }
        benchmark::DoNotOptimize(q);
    }
    // Reports the rate per operation rather than per replay of the whole sequence.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PresentationQueueRandomOperations)->Unit(benchmark::kMillisecond);

// 200 rows behind the sheet; the sheet holds a few rows of its own.
struct SheetScreen {
    nvk::ui::View body(nvk::ui::ViewContext& ctx) const {
        namespace ui = nvk::ui;
        // The three states live in the screen and reach the sheet as bindings, so what a drag
        // changes is stored here and outlasts a rebuilt sheet.
        auto height = ctx.state(300.0);
        auto offset = ctx.state(0.0);
        auto dragging = ctx.state(false);
        std::vector<ui::View> rows;
        for (int i = 0; i < 200; ++i) rows.push_back(ui::Text("Row " + std::to_string(i)) | ui::padding(4));
        std::vector<ui::View> sheetRows;
        for (int i = 0; i < 5; ++i) sheetRows.push_back(ui::Text("Sheet row " + std::to_string(i)));
        // The huge maximum sizes let the rows' frame take the whole window, which makes the
        // overlay holding the sheet as large as the window.
        return ui::VStack(std::move(rows)) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = ui::Alignment::top}) |
               ui::overlay(ui::View(nvk::DraggableBottomSheet{100.0, 300, 600.0, ui::Color::white, ui::Color::gray,
                                                              height.binding(), offset.binding(), ui::GestureMask::all, [] {},
                                                              dragging.binding(), true, ui::VStack(std::move(sheetRows))}));
    }
};

void BM_BottomSheetDragStep(benchmark::State& state) {
    namespace ui = nvk::ui;
    ui::HeadlessHost::Options o;
    o.size = {400, 800};
    o.scale = 1;
    ui::HeadlessHost host(ui::View(SheetScreen{}), o);
    // Builds and lays out the tree before the press is sent.
    host.update();
    // A press on the sheet, then past the drag's minimum distance.
    ui::Point p{200, 600};
    host.pointerDown(p);
    // Takes the pointer from 600 to 630 in steps of one point, so the drag is already under way
    // when timing starts.
    for (int i = 0; i < 30; ++i) {
        p.y += 1;
        host.pointerMoved(p);
    }
    host.update();
    double step = 1;
    for (auto _ : state) {
        // Up and down within the limits, one point per step.
        p.y += step;
        // The step turns round just past a limit: at 701 it becomes -1 and the next position is
        // 700, which no longer meets the test. The pointer therefore swings between 559 and 701
        // however many iterations run.
        if (p.y > 700 || p.y < 560) step = -step;
        host.pointerMoved(p);
        // Updating after every move makes each iteration one full drag step; render() is not
        // called, so no bitmap is asked for.
        host.update();
    }
    host.pointerUp(p);
}
BENCHMARK(BM_BottomSheetDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
