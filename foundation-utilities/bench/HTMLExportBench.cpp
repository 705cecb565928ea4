// HTML export of a 1,000-item list against the same text without lists:
// what the list path (a placeholder, one recursive export per item and the
// substitution) costs over the platform writer alone.

#include "nvk/HTMLExport.h"

#include <benchmark/benchmark.h>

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

}  // namespace
