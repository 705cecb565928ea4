// The self-sizing text view's intrinsic height, which lays out the whole
// document on every query, at 1,000, 10,000 and 100,000 characters of
// wrapped prose; and one typed character at 100,000 characters in the
// model alone (storage edit, undo entry, selection, notification).

#include <benchmark/benchmark.h>

#include "nvk/SelfSizingNSTextView.h"

#include <string>

namespace {

std::string prose(std::size_t characters) {
    static const std::string sentence = "The quick brown fox jumps over the lazy dog near the riverbank. ";
    std::string text;
    text.reserve(characters);
    std::size_t sinceBreak = 0;
    while (text.size() < characters) {
        text += sentence;
        sinceBreak += sentence.size();
        if (sinceBreak > 400) {
            text += '\n';
            sinceBreak = 0;
        }
    }
    text.resize(characters);
    return text;
}

void BM_SelfSizingIntrinsicHeight(benchmark::State& state) {
    auto view = nvk::SelfSizingNSTextView::make({0, 0, 480, 100});
    view->setString(prose(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(view->intrinsicContentSize());
    state.SetLabel(std::to_string(static_cast<int>(view->intrinsicContentSize().height)) + " pt high");
}
BENCHMARK(BM_SelfSizingIntrinsicHeight)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TypeOneCharacterInTheModel(benchmark::State& state) {
    auto view = nvk::SelfSizingNSTextView::make({0, 0, 480, 100});
    view->setString(prose(100'000));
    view->setSelectedRange({50'000, 0});
    for (auto _ : state) {
        view->insertText("a");
        state.PauseTiming();
        view->doCommandBySelector("deleteBackward:");
        view->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TypeOneCharacterInTheModel)->Unit(benchmark::kMicrosecond);

}  // namespace
