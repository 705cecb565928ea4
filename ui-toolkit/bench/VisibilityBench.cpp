// Visibility tracking while a list scrolls: 1,000 rows, each tracked with
// onVisible, in a scroll view; one frame is one wheel step and the update
// and layout it causes. The same list without tracking is the baseline, so
// the difference is what tracking adds to a frame. The container is a key
// window's content view, read through the application as views read it.

#include <benchmark/benchmark.h>

#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/VisibilityTracker.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"

#include <memory>
#include <vector>

using namespace nvk;
using namespace nvk::ui;

namespace {

// The view layer's colour, not the rich-text attribute of the same name.
using nvk::ui::Color;

constexpr int kRows = 1000;
constexpr double kRowHeight = 24;
const Size kWindow{400, 600};

View list(bool tracked, std::shared_ptr<int> fired) {
    std::vector<View> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        View row = Rectangle().fill(i % 2 ? Color::gray : Color::white) | frame(kWindow.width, kRowHeight);
        if (tracked) row = std::move(row) | onVisible(0.5, Duration::zero(), true, {}, [fired] { ++*fired; });
        rows.push_back(std::move(row));
    }
    return ScrollView(VStack({.spacing = 0}, std::move(rows))) | frame(kWindow.width, kWindow.height);
}

void scrolling(benchmark::State& state, bool tracked) {
    // The container is the main window's content, as in the application.
    auto window = NSWindow::make();
    window->setFrame({{0, 0}, kWindow}, false);
    window->setContentView(NSView::make());
    window->makeKeyAndOrderFront();
    auto fired = std::make_shared<int>(0);
    HeadlessHost host(list(tracked, fired), {.size = kWindow});
    double direction = 1;
    double travelled = 0;
    const double range = kRows * kRowHeight - kWindow.height;
    for (auto _ : state) {
        // Down to the end and back, one wheel step a frame.
        if (travelled + 40 > range) direction = -1;
        if (travelled - 40 < 0) direction = 1;
        travelled += 40 * direction;
        host.scroll({200, 300}, 0, 40 * direction);
    }
    state.counters["fired"] = *fired;
    window->close();
}

void BM_ScrollFrameWithoutTracking(benchmark::State& state) { scrolling(state, false); }
void BM_ScrollFrameTracking1000Views(benchmark::State& state) { scrolling(state, true); }

}  // namespace

BENCHMARK(BM_ScrollFrameWithoutTracking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollFrameTracking1000Views)->Unit(benchmark::kMicrosecond);
