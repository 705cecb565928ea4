// One frame of a settings screen: 50 settings cells under a bar at scale 2,
// drawn from nothing (evaluate, lay out, draw) and after one cell starts
// loading.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/SettingsCell.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace {

using nvk::SettingsCell;
using nvk::ui::View;
namespace ui = nvk::ui;

// A title bar with a hairline under it, over the cells.
struct Screen {
    // Slot shared with the benchmark, which sets the loading row from outside the view. It stays
    // empty until the body has run, so it must not be dereferenced before then.
    std::shared_ptr<std::optional<ui::State<int>>> loadingRow;
    View body(ui::ViewContext& ctx) const {
        // -1 matches no row index, so the screen starts with no cell loading; a value of 7 makes
        // row 7 alone load.
        auto loading = ctx.state(-1);
        *loadingRow = loading;
        std::vector<View> rows;
        // Rows differ in content: row 3 gets "folder", an explanation and "9 GB", while row 4 gets
        // "checkmark", an empty explanation and "12 GB".
        for (int i = 0; i < 50; ++i)
            rows.push_back(View(SettingsCell::systemImage(std::optional<std::string>(i % 2 ? "folder" : "checkmark"),
                                                          "Setting " + std::to_string(i),
                                                          i % 3 ? std::string() : "Explains the setting",
                                                          loading.get() == i, ui::Text(std::to_string(i * 3) + " GB"))));
        View bar = ui::VStack({.spacing = 0}, {ui::Text("Settings") | ui::padding(10),
                                               ui::Rectangle().fill(ui::Color::gray.opacity(0.3)) |
                                                   ui::frame(ui::FlexibleFrame{.minHeight = 1, .maxHeight = 1})});
        return ui::VStack({.spacing = 0}, {bar, ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 8},
                                                           std::move(rows)) |
                                                    ui::padding(12)});
    }
};

std::unique_ptr<ui::HeadlessHost> settingsHost(const std::shared_ptr<std::optional<ui::State<int>>>& row) {
    ui::HeadlessHost::Options o;
    o.size = {420, 1900};
    o.scale = 2;
    return std::make_unique<ui::HeadlessHost>(View(Screen{row}), o);
}

void BM_SettingsFirstFrame(benchmark::State& state) {
    auto row = std::make_shared<std::optional<ui::State<int>>>();
    for (auto _ : state) {
        // Built inside the timed region, so each iteration pays for a new host and view tree as
        // well as the drawing.
        auto host = settingsHost(row);
        benchmark::DoNotOptimize(host->render());
        // Teardown is not timed. The executor is drained after the host is gone, so work still
        // queued does not run into the next iteration's timing.
        state.PauseTiming();
        host.reset();
        nvk::MainExecutor::shared().runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsFirstFrame)->Unit(benchmark::kMillisecond);

void BM_SettingsCellStartsLoading(benchmark::State& state) {
    auto row = std::make_shared<std::optional<ui::State<int>>>();
    auto host = settingsHost(row);
    // Runs the body once, which fills the slot used below, and keeps the first frame's cost out of
    // the timings.
    host->render();
    // Steps through rows 0 to 49 and wraps, so the value changes on every iteration. After the
    // first, each step also stops the previous row's loading.
    int i = 0;
    for (auto _ : state) {
        (*row)->set(i++ % 50);
        benchmark::DoNotOptimize(host->render());
    }
}
BENCHMARK(BM_SettingsCellStartsLoading)->Unit(benchmark::kMillisecond);

}  // namespace
