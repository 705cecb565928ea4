// Labels measured with the text-layout cache warm and cold, and a page of
// 200 mixed controls laid out and drawn at scale 2.

#include <benchmark/benchmark.h>

#include "nvk/LabelStyles.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Link.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace {

using nvk::ui::View;
namespace ui = nvk::ui;

ui::HeadlessHost::Options fitting() {
    ui::HeadlessHost::Options o;
    o.sizeToFit = true;
    o.scale = 2;
    o.tiles = true;  // as a window draws
    return o;
}

View labels(int count, int generation) {
    std::vector<View> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(ui::Label("Item " + std::to_string(i) + " of list " + std::to_string(generation), "folder"));
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 2}, std::move(rows));
}

// Evaluation and layout of 1,000 labels whose texts were laid out before.
void BM_Labels1000WarmCache(benchmark::State& state) {
    { ui::HeadlessHost prime(labels(1000, 0), fitting()); }
    for (auto _ : state) {
        ui::HeadlessHost host(labels(1000, 0), fitting());
        benchmark::DoNotOptimize(host.size());
    }
}
BENCHMARK(BM_Labels1000WarmCache)->Unit(benchmark::kMillisecond);

// The same with texts never seen before: every label is shaped by Pango.
void BM_Labels1000ColdCache(benchmark::State& state) {
    int generation = 1;
    for (auto _ : state) {
        ui::HeadlessHost host(labels(1000, generation++), fitting());
        benchmark::DoNotOptimize(host.size());
    }
}
BENCHMARK(BM_Labels1000ColdCache)->Unit(benchmark::kMillisecond);

// Twenty rows of ten controls each: toggles in three styles, a segmented
// and a pop-up picker, a menu, a link, a label, labeled content and a row
// of styled text.
View controlsPage() {
    auto on = ui::Binding<bool>::constant(true);
    auto sort = ui::Binding<int>::constant(1);
    std::vector<ui::PickerOption<int>> options{{"Name", 0}, {"Date", 1}, {"Size", 2}};
    std::vector<View> rows;
    for (int i = 0; i < 20; ++i) {
        std::string n = std::to_string(i);
        ui::RichText styled = ui::RichText("Row " + n + " ").bold() + ui::RichText("details").link("https://example.com/" + n) +
                              ui::RichText(" 0123").monospacedDigit();
        rows.push_back(ui::HStack(
            {.spacing = 8},
            {ui::Toggle("On " + n, on), ui::Toggle("Switch", on) | ui::toggleStyle(ui::SwitchToggleStyle{}),
             ui::Toggle("Button", on) | ui::toggleStyle(ui::ButtonToggleStyle{}),
             ui::Picker<int>("", sort, options) | ui::pickerStyle(ui::PickerStyle::segmented),
             ui::Picker<int>("", sort, options), ui::Menu("More", {ui::MenuButton("Rename", [] {})}),
             ui::Link("Help", "https://example.com/help"), ui::Label("Folder " + n, "folder"),
             ui::LabeledContent("Size", n + " MB") | ui::frame({.width = 110}), ui::Text(styled)}));
    }
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 6}, std::move(rows)) | ui::padding(12);
}

std::size_t countNodes(const nvk::ui::NodePtr& node) {
    std::size_t n = 1;
    for (const auto& c : node->children) n += countNodes(c);
    return n;
}

void BM_Controls200FullFrame(benchmark::State& state) {
    for (auto _ : state) {
        ui::HeadlessHost host(controlsPage(), fitting());
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
    // Counted outside the timed frames: it is not frame work.
    ui::HeadlessHost host(controlsPage(), fitting());
    state.counters["nodes"] = static_cast<double>(countNodes(host.graph().root()));
}
BENCHMARK(BM_Controls200FullFrame)->Unit(benchmark::kMillisecond);

// The same frame drawn without tiles: what a page of controls never seen
// before costs (before the second sighting rasterises them).
void BM_Controls200FullFrameWithoutTiles(benchmark::State& state) {
    auto options = fitting();
    options.tiles = false;
    for (auto _ : state) {
        ui::HeadlessHost host(controlsPage(), options);
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_Controls200FullFrameWithoutTiles)->Unit(benchmark::kMillisecond);

// The same page redrawn after one toggle's state change: what a click costs.
struct LiveToggle {
    View body(ui::ViewContext& ctx) const {
        auto on = ctx.state(false);
        return ui::Toggle("Live", on.binding()) | ui::accessibilityIdentifier("live");
    }
    bool operator==(const LiveToggle&) const = default;
};
struct TogglePage {
    View body() const { return ui::VStack({LiveToggle{}, controlsPage()}); }
};

void BM_Controls200OneToggle(benchmark::State& state) {
    ui::HeadlessHost host(TogglePage{}, fitting());
    host.render();
    double redrawn = 0;
    for (auto _ : state) {
        host.click("live");
        auto bitmap = host.render();
        benchmark::DoNotOptimize(bitmap);
        redrawn = 0;
        for (const auto& r : host.lastDamage()) redrawn += r.width() * r.height();
    }
    // The share of the window drawn again for the click.
    state.counters["redrawn"] = redrawn / (host.size().width * host.size().height);
}
BENCHMARK(BM_Controls200OneToggle)->Unit(benchmark::kMillisecond);

}  // namespace
