// Frame cost of an installer-sized window: 550 points wide, an icon, a
// title, a status line, a progress bar and two capsule buttons, at scale 2.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Observation.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewThatFits.h"

using namespace nvk::ui;

namespace {

// Window passes this on by pointer without reading either field; ProgressPart and StatusPart read
// one each, so a progress write concerns only the body that shows it.
struct Model {
    Observed<double> progress{0.3};
    Observed<std::string> status{"Downloading 12 MB of 80 MB"};
};

struct CapsuleStyle final : ButtonStyle {
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const override {
        auto hovering = ctx.state(false);
        double h = hovering.get() ? 0.8 : 1;
        bool destructive = c.role == ButtonRole::destructive;
        Color fg = destructive ? Color::black : Color::white;
        Color bg = destructive ? Color::black.opacity(0.1) : Color::accentColor;
        // The order of the modifiers matters: both frames come before the background, so the
        // capsule fills the whole area of at least 100 by 32 points, and the scale comes last, so
        // label and capsule shrink together while pressed.
        return c.label | foregroundStyle(fg.opacity(h)) | frame(FlexibleFrame{.minWidth = 100}) | frame({.height = 32}) |
               background(Capsule(RoundedCornerStyle::continuous).fill(bg.opacity(h))) |
               onHover([hovering](bool v) { hovering.set(v); }) | scaleEffect(c.isPressed ? 0.95 : 1);
    }
};

struct ProgressPart {
    std::shared_ptr<Model> model;
    // Compares the model pointer, not the progress: two parts on one model are equal even after a
    // tick, so a new value reaches the bar through the Observed read in body().
    bool operator==(const ProgressPart&) const = default;
    View body() const { return ProgressView(model->progress.get()) | controlSize(ControlSize::small) | frame({.height = 4}); }
};
struct StatusPart {
    std::shared_ptr<Model> model;
    bool operator==(const StatusPart&) const = default;
    View body() const { return Text(model->status.get()); }
};

struct Window {
    std::shared_ptr<Model> model;
    bool operator==(const Window&) const = default;
    View body() const {
        // The invisible Text(" ") behind the progress bar gives that row the height of a line of
        // text, which the 4-point bar alone would not.
        return HStack({.alignment = VerticalAlignment::top, .spacing = 16},
                      {RoundedRectangle(14).fill(Color::accentColor) | frame(64, 64),
                       VStack({.alignment = HorizontalAlignment::leading, .spacing = 16},
                              {VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                                      {Text("Downloading QuorREL Kavel…") | font(Font::system(14, FontWeight::bold)),
                                       ZStack(Alignment::leading, {Text(" ") | opacity(0), ProgressPart{model}})}),
                               HStack({.spacing = 8}, {StatusPart{model}, Spacer(),
                                                       Button("Cancel", [] {}, ButtonRole::destructive),
                                                       Button("Retry", [] {})})})}) |
               buttonStyle(CapsuleStyle{}) | padding(16) | frame({.width = 550});
    }
};

HeadlessHost::Options options() {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    o.scale = 2;
    return o;
}

// Everything a frame costs from scratch: evaluation, layout, drawing.
void BM_InstallerWindowFullFrame(benchmark::State& state) {
    auto model = std::make_shared<Model>();
    for (auto _ : state) {
        // The host is built inside the loop so that no tree or cached layout survives from the
        // pass before; its construction and destruction are timed too.
        HeadlessHost host(Window{model}, options());
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_InstallerWindowFullFrame)->Unit(benchmark::kMillisecond);

// A progress tick: one observed write, re-evaluation, layout and drawing.
void BM_InstallerWindowProgressTick(benchmark::State& state) {
    auto model = std::make_shared<Model>();
    HeadlessHost host(Window{model}, options());
    double p = 0;
    std::uint64_t evaluations = 0;
    for (auto _ : state) {
        // Read before the write, so evaluations count whether they run during set() or during
        // render().
        auto before = host.graph().bodyEvaluationCount();
        // Climbs by 0.001 and drops back to 0 once past 0.99, so each tick writes a value other
        // than the last.
        p = p > 0.99 ? 0 : p + 0.001;
        model->progress.set(p);
        auto bitmap = host.render();
        evaluations += host.graph().bodyEvaluationCount() - before;
        benchmark::DoNotOptimize(bitmap);
    }
    state.counters["evaluations_per_tick"] =
        benchmark::Counter(static_cast<double>(evaluations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InstallerWindowProgressTick)->Unit(benchmark::kMillisecond);

// Drawing alone: replaying the display list at scale 2.
void BM_InstallerWindowDrawOnly(benchmark::State& state) {
    auto model = std::make_shared<Model>();
    HeadlessHost host(Window{model}, options());
    host.update();
    // The display list is recorded once and replayed unchanged, which keeps evaluation and layout
    // out of the loop.
    auto list = host.graph().render();
    Size size = host.size();
    // The surface is sized in device pixels, two per point: the 550-point window needs 1100
    // across.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * 2),
                                                          static_cast<int>(size.height * 2));
    for (auto _ : state) {
        // A fresh context each pass starts from the identity matrix; on a reused one the scale of
        // 2 would multiply up.
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        renderDisplayList(list, cr);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_InstallerWindowDrawOnly)->Unit(benchmark::kMillisecond);

// One frame per scroll step of a 10,000-row list at scale 2: the input,
// the update that builds the rows coming into view, layout and drawing.
void BM_ScrollTenThousandRowList(benchmark::State& state) {
    std::vector<int> data(10'000);
    for (int i = 0; i < 10'000; ++i) data[static_cast<std::size_t>(i)] = i;
    auto list = List(rows(data, [](int i) { return i; }, [](int i) {
        return HStack({Text("Row " + std::to_string(i)), Spacer(), Text(std::to_string(i * 7 % 1000))});
    }));
    HeadlessHost host(list, {.size = {400, 600}, .scale = 2});
    std::uint64_t recordedBefore = host.graph().recordedNodeCount();
    // Counted up before the turn is tested, so the first leg is 1999 steps (79,960 points) and
    // each later one 2000 (80,000 points).
    std::size_t steps = 0;
    double direction = 1;
    for (auto _ : state) {
        // A fling down most of the list and back, 40 points a step.
        if (++steps % 2000 == 0) direction = -direction;
        host.scroll({200, 300}, 0, 40 * direction);
        benchmark::DoNotOptimize(host.render());
    }
    std::size_t built = 0;
    // Looks once, after the last step, so rows_built is the number of rows then in the tree and
    // not a running total. The empty check comes before the container's first flattened node is
    // asked for its children.
    for (const auto& n : LayoutPass::flatten(*host.graph().root()))
        if (n->desc->isScrollContainer()) built = n->children.empty() ? 0 : LayoutPass::flatten(*n).front()->children.size();
    state.counters["rows_built"] = static_cast<double>(built);
    state.counters["nodes_recorded_per_frame"] =
        static_cast<double>(host.graph().recordedNodeCount() - recordedBefore) / static_cast<double>(steps);
}
BENCHMARK(BM_ScrollTenThousandRowList)->Unit(benchmark::kMillisecond);

// Choosing among 200 candidates whose widths step down by 2 points: every
// layout measures candidates until the first that fits.
void BM_ViewThatFitsTwoHundredCandidates(benchmark::State& state) {
    std::vector<View> candidates;
    // Widths run from 600 down to 202. At a limit of 210 the first that fits is i = 195 (600 - 390
    // = 210), so 196 candidates are tried; at 211 it is the same one, as i = 194 is 212 wide.
    for (int i = 0; i < 200; ++i) candidates.push_back(Color::blue | frame(600.0 - 2 * i, 20));
    HeadlessHost host(ViewThatFits(ScrollAxes::horizontalOnly(), candidates) | frame({.width = 210}), {.size = {300, 40}});
    // Matches the width the host was built with, so the first pass already switches to 211.
    double width = 210;
    for (auto _ : state) {
        // A new width each time, so nothing is answered from the memo.
        width = width == 210 ? 211 : 210;
        host.graph().setRoot(ViewThatFits(ScrollAxes::horizontalOnly(), candidates) | frame({.width = width}));
        // Nothing is rendered here: the time covers the new root and its update, not drawing.
        host.update();
    }
}
BENCHMARK(BM_ViewThatFitsTwoHundredCandidates)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // With --png and a path, the benchmark window is written as a picture and the program ends
    // before the benchmark library sees the arguments. Without a path argc is 2 and the benchmarks
    // run as usual.
    if (argc > 2 && std::string(argv[1]) == "--png") {
        HeadlessHost host(Window{std::make_shared<Model>()}, options());
        host.writePNG(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
