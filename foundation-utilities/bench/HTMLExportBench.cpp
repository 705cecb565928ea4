// HTML export of a 1,000-item list against the same text without lists:
// what the list path (a placeholder, one recursive export per item and the
// substitution) costs over the platform writer alone. Then the export of
// N separate lists and of N headings, each followed by a paragraph, at N
// and 4N, and the removal of N style blocks from HTML at N and 4N: the
// cost should grow with N, not with its square.

#include "nvk/HTMLExport.h"
#include "nvk/RichTextConversions.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

nvk::NSAttributedString itemsText(bool asList) {
    using nvk::PresentationIntent;
    nvk::NSMutableAttributedString text;
    for (int i = 0; i < 1000; ++i) {
        nvk::Attributes attributes;
        if (asList) {
            attributes.emplace(std::string(nvk::kPresentationIntentAttributeName),
                               PresentationIntent({PresentationIntent::IntentType::listItem(i + 1, i + 2),
                                                   PresentationIntent::IntentType::orderedList(1)}));
        }
        text.append(nvk::NSAttributedString("List item number " + std::to_string(i + 1) + " with some text\n",
                                            std::move(attributes)));
    }
    return text;
}

void BM_HTMLExportList(benchmark::State& state) {
    const auto text = itemsText(true);
    for (auto _ : state) benchmark::DoNotOptimize(nvk::htmlData(text));
}
BENCHMARK(BM_HTMLExportList)->Unit(benchmark::kMillisecond);

void BM_HTMLExportPlain(benchmark::State& state) {
    const auto text = itemsText(false);
    for (auto _ : state) benchmark::DoNotOptimize(nvk::htmlData(text));
}
BENCHMARK(BM_HTMLExportPlain)->Unit(benchmark::kMillisecond);

// The rich text pasted HTML of count repeats of block gives.
nvk::NSAttributedString repeated(const std::string& block, std::int64_t count) {
    std::string html;
    for (std::int64_t i = 0; i < count; ++i) html += block;
    return nvk::attributedStringWithHTML(html);
}

void BM_HTMLExportSeparateLists(benchmark::State& state) {
    const auto text = repeated("<ul><li>x</li></ul><p>p</p>", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nvk::htmlData(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLExportSeparateLists)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_HTMLExportHeadings(benchmark::State& state) {
    const auto text = repeated("<h2>x</h2><p>p</p>", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nvk::htmlData(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTMLExportHeadings)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

// N style blocks, each followed by a paragraph (about 260 bytes together,
// 2.6 MB at 10,000), as HTML pasted from many documents holds them.
void BM_RemovingStyleBlocks(benchmark::State& state) {
    const std::string block =
        "<style type=\"text/css\">\np.p1 {margin: 0.0px 0.0px 0.0px 0.0px; font: 13.0px 'Helvetica Neue'}\n"
        "span.s1 {font-kerning: none}\n</style>\n"
        "<p class=\"p1\"><span class=\"s1\">A paragraph of pasted text between two style blocks, as a rich-text editor writes it out.</span></p>\n";
    std::string html;
    html.reserve(block.size() * static_cast<std::size_t>(state.range(0)));
    for (std::int64_t i = 0; i < state.range(0); ++i) html += block;
    for (auto _ : state) benchmark::DoNotOptimize(nvk::removingStyleBlocks(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemovingStyleBlocks)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
