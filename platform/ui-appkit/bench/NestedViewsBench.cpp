// A screen of 1,000 AppKit views nested in declarative views (ten
// representables of a hundred layer-backed views each, in a stack), next to
// the same screen in declarative views alone: one frame drawn at scale 2,
// and hit tests at a grid of points.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/ViewGraph.h"

using namespace nvk;
using namespace nvk::ui;

namespace {

// Ten strips of a hundred cells give the 1,000 views. At 60 points each the strips stack to 600
// points, exactly the height of the 800 by 600 layout.
constexpr int kRows = 10;
constexpr int kCells = 100;

struct Strip {
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<Strip>&) const {
        auto strip = NSView::make({0, 0, 800, 60});
        for (int i = 0; i < kCells; ++i) {
            // Cells start 8 points apart and are 7 wide, which leaves a 1-point gap; cell 99 spans
            // 792 to 799, still inside the 800-point strip.
            auto cell = NSView::make({8.0 * i, 10, 7, 40});
            cell->setWantsLayer(true);
            cell->layer()->backgroundColor = NSColor::sRGB(i / 100.0, 0.4, 0.6, 1);
            strip->addSubview(cell);
        }
        return strip;
    }
    void updateNSView(NSView&, NSViewRepresentableContext<Strip>&) const {}
    // A fixed answer, whatever is proposed, keeps each row at the size its cells were placed for.
    std::optional<Size> sizeThatFits(ProposedViewSize, NSView&, NSViewRepresentableContext<Strip>&) const {
        return Size{800, 60};
    }
};

View nested() {
    std::vector<View> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(representable(Strip{}));
    return VStack({.spacing = 0}, rows);
}

View declarativeOnly() {
    std::vector<View> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i) {
            // Width 7 with spacing 1 repeats the 8-point pitch of Strip's cells, so the two
            // screens stay comparable.
            cells.push_back(Rectangle().fill(Color::rgb(i / 100.0, 0.4, 0.6)) | frame({.width = 7, .height = 40}));
        }
        rows.push_back(HStack({.spacing = 1}, cells) | frame({.width = 800, .height = 60}));
    }
    return VStack({.spacing = 0}, rows);
}

void drawFrame(benchmark::State& state, View root) {
    ViewGraph graph(std::move(root));
    // Evaluation and layout finish before the timed loop, which then measures only making the
    // display list and painting it.
    graph.update();
    graph.layout({800, 600});
    // At device scale 2, 1600 by 1200 pixels hold the 800 by 600 points laid out above.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1200);
    cairo_surface_set_device_scale(surface, 2, 2);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        renderDisplayList(graph.render(), cr);
        cairo_destroy(cr);
        // Completes drawing cairo may still have pending, so its cost falls in this iteration.
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}

void hitTests(benchmark::State& state, View root) {
    ViewGraph graph(std::move(root));
    graph.update();
    graph.layout({800, 600});
    for (auto _ : state) {
        // In a 60-point row the cells cover 10 to 50, so y alternates between missing them (5) and
        // crossing them (35).
        for (int y = 5; y < 600; y += 30) {
            for (int x = 3; x < 800; x += 40) benchmark::DoNotOptimize(graph.hitTest({double(x), double(y)}));
        }
    }
    // Both loops run 20 times (y 5 to 575, x 3 to 763); these factors must follow any change to
    // the grid.
    state.SetItemsProcessed(state.iterations() * 20 * 20);
}

void BM_FrameNestedAppKitViews(benchmark::State& state) { drawFrame(state, nested()); }
void BM_FrameDeclarativeOnly(benchmark::State& state) { drawFrame(state, declarativeOnly()); }
void BM_HitTestNestedAppKitViews(benchmark::State& state) { hitTests(state, nested()); }
void BM_HitTestDeclarativeOnly(benchmark::State& state) { hitTests(state, declarativeOnly()); }
BENCHMARK(BM_FrameNestedAppKitViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDeclarativeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestNestedAppKitViews)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestDeclarativeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
