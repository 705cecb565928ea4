// A resilient array of 100,000 integers with 1% bad elements against a
// plain array decode of the same integers without the bad ones.

#include "nvk/JSONDecoder.h"
#include "nvk/ResilientDecodableArray.h"

#include <benchmark/benchmark.h>
#include "nvk/JSON.h"

#include <string>
#include <vector>

namespace {

// Times decoding of one generated integer array, as a plain vector and as a resilient array, from
// a ready tree and from JSON text. Each benchmark builds its input and decoder before the timing
// loop, so only decoding is measured. DoNotOptimize keeps the otherwise unused results from being
// optimised away.
constexpr int kCount = 100000;

nlohmann::json integers(bool withBadElements) {
    nlohmann::json array = nlohmann::json::array();
    for (int i = 0; i < kCount; ++i) {
        // The text replaces the integer, so both variants have 100,000 elements; indices 50, 150,
        // up to 99950 give 1,000 bad ones.
        if (withBadElements && i % 100 == 50) array.push_back("bad");
        else array.push_back(i);
    }
    return array;
}

void BM_PlainArrayCleanData(benchmark::State& state) {
    const auto tree = integers(false);
    const nvk::JSONDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeTree<std::vector<int>>(tree));
}
BENCHMARK(BM_PlainArrayCleanData)->Unit(benchmark::kMillisecond);

void BM_ResilientArrayCleanData(benchmark::State& state) {
    const auto tree = integers(false);
    const nvk::JSONDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeTree<nvk::ResilientDecodableArray<int>>(tree));
}
BENCHMARK(BM_ResilientArrayCleanData)->Unit(benchmark::kMillisecond);

void BM_ResilientArrayOnePercentBad(benchmark::State& state) {
    const auto tree = integers(true);
    nvk::JSONDecoder decoder;
    std::size_t reports = 0;
    // The explicit OnDecodeErrorHandler wrapper matters: a bare lambda stored here has another
    // type and would count as no handler.
    decoder.userInfo[std::string(nvk::kOnDecodeErrorKey)] =
        nvk::OnDecodeErrorHandler([&reports](const std::type_info&, const nvk::Error&) { ++reports; });
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeTree<nvk::ResilientDecodableArray<int>>(tree));
    // The count accumulates over the whole loop, and kAvgIterations divides it by the iterations:
    // 5 passes give 5,000 reports, shown as 1,000.
    state.counters["reports"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ResilientArrayOnePercentBad)->Unit(benchmark::kMillisecond);

// The same from JSON text, parsing included.
void BM_PlainArrayCleanText(benchmark::State& state) {
    const std::string text = integers(false).dump();
    const nvk::JSONDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<std::vector<int>>(text));
}
BENCHMARK(BM_PlainArrayCleanText)->Unit(benchmark::kMillisecond);

void BM_ResilientArrayOnePercentBadText(benchmark::State& state) {
    const std::string text = integers(true).dump();
    // No handler is set, so bad elements are dropped without a callback.
    const nvk::JSONDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<nvk::ResilientDecodableArray<int>>(text));
}
BENCHMARK(BM_ResilientArrayOnePercentBadText)->Unit(benchmark::kMillisecond);

}  // namespace
