// Rich text from pasted HTML whose tags nest N deep and then close N
// elements that are not open (`<b>` N times, "x", `</i>` N times), and
// from one tag of N distinct attributes, at N and 4N: the cost should grow
// with N, not with its square. A flat document of the same size is the
// yardstick.

#include "nvk/RichTextConversions.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string nestedThenUnmatched(std::int64_t count, const std::string& open, const std::string& close) {
    std::string html;
    for (std::int64_t i = 0; i < count; ++i) html += open;
    html += "x";
    for (std::int64_t i = 0; i < count; ++i) html += close;
    return html;
}

void BM_HTMLImportNestedThenUnmatched(benchmark::State& state) {
    const std::string html = nestedThenUnmatched(state.range(0), "<b>", "</i>");
    for (auto _ : state) benchmark::DoNotOptimize(nvk::attributedStringWithHTML(html));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLImportNestedThenUnmatched)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HTMLImportNestedDivsThenUnmatched(benchmark::State& state) {
    const std::string html = nestedThenUnmatched(state.range(0), "<div>", "</span>");
    for (auto _ : state) benchmark::DoNotOptimize(nvk::attributedStringWithHTML(html));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLImportNestedDivsThenUnmatched)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HTMLImportAttributesOfOneTag(benchmark::State& state) {
    std::string html = "<p>before <a href=\"https://h/\"";
    for (std::int64_t i = 0; i < state.range(0); ++i) html += " data-a" + std::to_string(i) + "=\"v\"";
    html += ">link</a> after</p>";
    for (auto _ : state) benchmark::DoNotOptimize(nvk::attributedStringWithHTML(html));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLImportAttributesOfOneTag)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HTMLImportFlat(benchmark::State& state) {
    std::string html;
    for (std::int64_t i = 0; i < state.range(0); ++i) html += "<b>x</b>";
    for (auto _ : state) benchmark::DoNotOptimize(nvk::attributedStringWithHTML(html));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLImportFlat)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
