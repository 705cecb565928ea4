// Frame cost of a screen built from the toolkit's containers, layout cost
// against the number of views, and the work one state change causes.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include "nvk/EqualWidthHStack.h"
#include "nvk/FlowLayout.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace {

// The view layer's colour, not the rich-text attribute of the same name.
using nvk::ui::Color;

std::shared_ptr<const Bitmap> icon() {
    static std::shared_ptr<const Bitmap> bitmap = [] {
        auto b = Bitmap::create(32, 32, 2);
        cairo_t* cr = cairo_create(b->surface());
        cairo_set_source_rgb(cr, 0.2, 0.5, 0.9);
        cairo_arc(cr, 16, 16, 14, 0, 6.3);
        cairo_fill(cr);
        cairo_destroy(cr);
        return std::shared_ptr<const Bitmap>(std::move(b));
    }();
    return bitmap;
}

// A card of 20 components: a title, an image, three texts, a flow row of
// eight chips and an equal-width row of three buttons, in stacks. A
// counter of its own makes one card's state change measurable. A
// generation above zero marks every text, so none was laid out before.
struct Card {
    int index;
    int generation = 0;
    View body(ViewContext& ctx) const {
        auto taps = ctx.state(0);
        const std::string mark = generation ? " " + std::to_string(generation) : "";
        std::vector<View> chips;
        for (int i = 0; i < 8; ++i)
            chips.push_back(Text("tag " + std::to_string(i) + mark) | font(Font::system(11)) | padding(4) |
                            background(Capsule(RoundedCornerStyle::continuous).fill(Color::gray.opacity(0.2))));
        std::vector<View> buttons;
        for (const char* title : {"Open", "Share", "Remove"})
            buttons.push_back(Text(title + mark) | padding(6) | background(RoundedRectangle(6).fill(Color::accentColor.opacity(0.2))));
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                      {HStack({.spacing = 8}, {Image(icon()) | resizable() | frame(24, 24),
                                               Text("Card " + std::to_string(index) + mark) | font(Font::system(14, FontWeight::bold)),
                                               Spacer(), Text(std::to_string(taps.get()) + mark)}),
                       Text("A line of body text that wraps when the card is narrow enough to need it." + mark),
                       Text("Secondary text" + mark) | foregroundStyle(Color::secondary),
                       layout(std::make_shared<FlowLayout>(4, 4), std::move(chips)),
                       layout(std::make_shared<EqualWidthHStack>(VerticalAlignment::center, 8.0), std::move(buttons))}) |
               padding(10) | background(RoundedRectangle(10).fill(Color::white));
    }
};

// Ten cards: 200 components.
struct Screen {
    int generation = 0;
    View body() const {
        std::vector<int> cards{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const int g = generation;
        return VStack({.spacing = 10}, {ForEach(cards, [](int i) { return i; }, [g](int i) { return Card{i, g}; })}) |
               padding(16) | frame({.width = 640});
    }
};

HeadlessHost::Options screenOptions() {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    o.scale = 2;
    return o;
}

// A new window of the screen: evaluation, layout, drawing at scale 2. The
// texts come from the process-wide text-layout cache after the first
// iteration (warm), as a window shown again does.
void BM_Screen200FullFrame(benchmark::State& state) {
    for (auto _ : state) {
        HeadlessHost host(Screen{}, screenOptions());
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_Screen200FullFrame)->Unit(benchmark::kMillisecond);

// The same from scratch (cold): every text is new, so Pango shapes each.
void BM_Screen200FullFrameColdText(benchmark::State& state) {
    int generation = 1;
    for (auto _ : state) {
        HeadlessHost host(Screen{generation++}, screenOptions());
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_Screen200FullFrameColdText)->Unit(benchmark::kMillisecond);

// A state change in one card: re-evaluation, layout and drawing of the
// frame; counts the bodies evaluated, sizes computed and nodes recorded.
void BM_Screen200OneStateChange(benchmark::State& state) {
    HeadlessHost host(Screen{}, screenOptions());
    host.render();
    // The counter state of the fourth card, found through the graph.
    std::function<void(const NodePtr&, std::vector<NodePtr>&)> cards = [&](const NodePtr& n, std::vector<NodePtr>& out) {
        if (n->desc && n->desc->typeKey() == &typeid(Card)) out.push_back(n);
        for (auto& c : n->children) cards(c, out);
    };
    std::vector<NodePtr> found;
    cards(host.graph().root(), found);
    auto card = found.at(3);
    auto box = std::static_pointer_cast<StateBox<int>>(card->slots.at(0).value);
    std::uint64_t bodies = 0, sizes = 0, recorded = 0, nodes = 0;
    int n = 0;
    for (auto _ : state) {
        auto& g = host.graph();
        auto b0 = g.bodyEvaluationCount(), s0 = g.sizeComputationCount(), r0 = g.recordedNodeCount();
        box->set(++n);
        auto bitmap = host.render();
        bodies += g.bodyEvaluationCount() - b0;
        sizes += g.sizeComputationCount() - s0;
        recorded += g.recordedNodeCount() - r0;
        benchmark::DoNotOptimize(bitmap);
    }
    std::function<void(const NodePtr&)> count = [&](const NodePtr& node) {
        ++nodes;
        for (auto& c : node->children) count(c);
    };
    count(host.graph().root());
    double iterations = static_cast<double>(state.iterations());
    state.counters["bodies"] = static_cast<double>(bodies) / iterations;
    state.counters["sizes_computed"] = static_cast<double>(sizes) / iterations;
    state.counters["nodes_recorded"] = static_cast<double>(recorded) / iterations;
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_Screen200OneStateChange)->Unit(benchmark::kMillisecond);

// The same change up to the display list: evaluation, layout and recording,
// without rasterising the window.
void BM_Screen200OneStateChangeToDisplayList(benchmark::State& state) {
    HeadlessHost host(Screen{}, screenOptions());
    host.render();
    std::function<NodePtr(const NodePtr&)> firstCard = [&](const NodePtr& n) -> NodePtr {
        if (n->desc && n->desc->typeKey() == &typeid(Card)) return n;
        for (auto& c : n->children)
            if (auto f = firstCard(c)) return f;
        return nullptr;
    };
    auto box = std::static_pointer_cast<StateBox<int>>(firstCard(host.graph().root())->slots.at(0).value);
    int n = 0;
    for (auto _ : state) {
        box->set(++n);
        host.update();
        auto list = host.graph().render();
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_Screen200OneStateChangeToDisplayList)->Unit(benchmark::kMillisecond);

// Layout of N rows (a text, a spacer and a coloured box in a stack), at
// widths that change every pass so nothing comes from the size memo.
void BM_LayoutViews(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = i;
    View list = VStack({.spacing = 2}, {ForEach(rows, [](int i) { return i; }, [](int i) {
                           return HStack({Text("Row " + std::to_string(i % 50)), Spacer(), Color::blue | frame(20, 12)});
                       })});
    ViewGraph graph(list);
    double widths[] = {300, 320, 340, 360, 380, 400, 420, 440, 460, 480, 500, 520};
    std::size_t k = 0;
    for (auto _ : state) {
        graph.layout({widths[k++ % 12], 100000});
    }
    state.counters["per_view"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayoutViews)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
