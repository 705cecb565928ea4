// A tree of 1,000 views (ten columns of ten rows of ten leaves, alternating
// flipped levels) drawn into a 2x surface and hit tested across it.
#include "nvk/NSView.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

namespace view_tree_bench {

using namespace nvk;

// Puts the origin at the top left, so the rows of a column run downwards from y = 0.
class Flipped : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

class Leaf : public NSView {
public:
    using NSView::NSView;
    void drawRect(Rect) override {
        cairo_t* cr = NSGraphicsContext::currentContext();
        // Drawn in the leaf's own coordinates with a margin of 2 on each side: a 10 by 80 leaf
        // fills 6 by 76.
        cairo_rectangle(cr, 2, 2, frame().width() - 4, frame().height() - 4);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_fill(cr);
    }
};

// Makes 1,111 views: the root, 10 columns, 100 rows and 1,000 leaves.
std::shared_ptr<NSView> makeTree() {
    auto root = NSView::make({0, 0, 1000, 800});
    for (int c = 0; c < 10; ++c) {
        auto column = std::make_shared<Flipped>(Rect{c * 100.0, 0, 100, 800});
        column->setWantsLayer(true);
        column->layer()->backgroundColor = NSColor::white(0.95);
        for (int r = 0; r < 10; ++r) {
            auto row = NSView::make({0, r * 80.0, 100, 80});
            for (int l = 0; l < 10; ++l) row->addSubview(std::make_shared<Leaf>(Rect{l * 10.0, 0, 10, 80}));
            column->addSubview(row);
        }
        root->addSubview(column);
    }
    return root;
}

void BM_DrawThousandViewsAtScale2(benchmark::State& state) {
    auto root = makeTree();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2000, 1600);
    for (auto _ : state) {
        // A new context starts without a scale; reusing one would double the scale again on each
        // pass.
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        root->display(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_DrawThousandViewsAtScale2)->Unit(benchmark::kMillisecond);

void BM_HitTestThousandViews(benchmark::State& state) {
    auto root = makeTree();
    double x = 0;
    for (auto _ : state) {
        // The step of 7 is less than a leaf's width of 10, so a sweep passes over no leaf; from
        // 995 on it starts again at 0.5.
        x = x >= 995 ? 0.5 : x + 7;
        benchmark::DoNotOptimize(root->hitTest({x, 400}));
    }
}
BENCHMARK(BM_HitTestThousandViews);

}  // namespace view_tree_bench
