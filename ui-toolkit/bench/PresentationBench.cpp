// The presentation queue under 10,000 random operations.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "nvk/PresentationQueue.h"

namespace {

void BM_PresentationQueueRandomOperations(benchmark::State& state) {
    std::mt19937 random(42);
    std::vector<std::pair<int, int>> operations(10000);
    for (auto& op : operations) op = {int(random() % 6), int(random() % 8)};
    for (auto _ : state) {
        nvk::PresentationQueue<int> q([](int) {}, [](int) {}, [](int) {});
        for (auto [kind, v] : operations) {
            switch (kind) {
                case 0: q.enqueue(v); break;
                case 1: q.present(v); break;
                case 2: q.dismiss(v); break;
                case 3: q.finishDismissal(v); break;
                case 4: q.removeAll([v](int w) { return w == v; }); break;
                case 5: q.markRequiresManualOnDismiss(v); break;
            }
        }
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PresentationQueueRandomOperations)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
