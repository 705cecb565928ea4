// Loading the English table and looking texts up in it.

#include "nvk/CompressedStringsBundle.h"
#include "nvk/SmallStrings.h"

#include <benchmark/benchmark.h>

namespace nvk {
namespace {

std::vector<Locale> english() { return {Locale("en")}; }

// A fresh loader configured with the generated English bundle: chain
// resolution, file mapping, decoding and JSON parsing of the whole table.
void BM_ConfigureCold(benchmark::State& state) {
    const auto bundle = compressedStringsBundle();
    for (auto _ : state) {
        SmallStrings strings(nullptr, &english);
        benchmark::DoNotOptimize(strings.configure(bundle));
    }
}
BENCHMARK(BM_ConfigureCold)->Unit(benchmark::kMicrosecond);

SmallStrings& loaded() {
    static SmallStrings strings(compressedStringsBundle(), &english);
    static const bool warm = [] { return !strings.string("Cancel").value.empty(); }();
    (void)warm;
    return strings;
}

// Device-language lookup once the table is loaded.
void BM_StringHot(benchmark::State& state) {
    auto& strings = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(strings.string("Cancel", "Cancel"));
}
BENCHMARK(BM_StringHot)->Threads(1)->Threads(8)->UseRealTime();

// Explicit-locale lookup served by the additional-tables cache.
void BM_StringForLocaleHot(benchmark::State& state) {
    auto& strings = loaded();
    const Locale french("fr");
    strings.stringForLocale("Cancel", "Cancel", french);
    for (auto _ : state) benchmark::DoNotOptimize(strings.stringForLocale("Cancel", "Cancel", french));
}
BENCHMARK(BM_StringForLocaleHot)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace nvk
