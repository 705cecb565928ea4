// The accessibility mirror brought up to date after one element of a
// 1,000-element tree changed: the comparison alone, and with the GTK
// widgets (needs a display; skipped without one).

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include "nvk/ui/AccessibilityMirror.h"
#include "nvk/ui/GtkHost.h"

using namespace nvk::ui;

namespace {

struct CountingSink final : AccessibilityMirror::Sink {
    std::size_t touched = 0;
    void insert(std::size_t, const AccessibilityElement&) override { ++touched; }
    void update(std::size_t, const AccessibilityElement&, std::uint8_t) override { ++touched; }
    void remove(std::size_t) override { ++touched; }
};

std::vector<AccessibilityElement> elements(std::size_t n) {
    std::vector<AccessibilityElement> list(n);
    for (std::size_t i = 0; i < n; ++i) {
        list[i].role = i % 3 == 0 ? AccessibilityRole::button : AccessibilityRole::staticText;
        list[i].label = "Element number " + std::to_string(i);
        list[i].frame = {0, 20.0 * static_cast<double>(i), 200, 20};
    }
    return list;
}

// Fills the mirror before timing starts, then alternates two lists that differ only in the label
// of element 500. Passing the same list twice would leave nothing to change, so the flip keeps one
// difference in every iteration.
void runOneChange(benchmark::State& state, AccessibilityMirror& mirror) {
    auto a = elements(1000);
    auto b = a;
    b[500].label = "Changed";
    mirror.update(a);
    bool flip = false;
    for (auto _ : state) {
        mirror.update(flip ? a : b);
        flip = !flip;
    }
}

void BM_MirrorOneChange(benchmark::State& state) {
    auto sink = std::make_unique<CountingSink>();
    // The mirror takes ownership of the sink, so this pointer is usable only while the mirror
    // lives.
    auto* counter = sink.get();
    AccessibilityMirror mirror(std::move(sink));
    runOneChange(state, mirror);
    // Takes off the initial fill, one call for each of the 1000 elements; 3000 calls after 2000
    // iterations would report 1.
    state.counters["touched_per_update"] =
        benchmark::Counter(static_cast<double>(counter->touched - 1000), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MirrorOneChange);

void BM_MirrorOneChangeGtkWidgets(benchmark::State& state) {
    if (!initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    GtkWidget* fixed = gtk_fixed_new();
    // Turns the floating reference into an owned one, paired with the unref at the end.
    g_object_ref_sink(fixed);
    {
        AccessibilityMirror mirror(makeGtkAccessibilitySink(fixed, fixed, {}));
        runOneChange(state, mirror);
        // Empties the mirror while the container is still held; leaving the scope then destroys
        // the mirror before the unref.
        mirror.update({});
    }
    g_object_unref(fixed);
}
BENCHMARK(BM_MirrorOneChangeGtkWidgets);

}  // namespace
