// Symbol rasterisation: librsvg parsing and drawing every time against the
// cache keyed by name, size and scale.

#include <benchmark/benchmark.h>

#include "nvk/SymbolImages.h"

namespace {

void BM_SymbolUncached(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nvk::rasterizeSymbol("xmark.circle.fill", 17, 2));
}
BENCHMARK(BM_SymbolUncached);

void BM_SymbolCached(benchmark::State& state) {
    auto& cache = nvk::SymbolCache::shared();
    cache.raster("xmark.circle.fill", 17, 2);
    for (auto _ : state) benchmark::DoNotOptimize(cache.raster("xmark.circle.fill", 17, 2));
}
BENCHMARK(BM_SymbolCached);

}  // namespace
