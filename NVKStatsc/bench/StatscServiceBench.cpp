// The metrics service's aggregation: 1,000,000 counts over 100 keys (a
// metric with two tags each) against a plain unordered_map keyed by the
// metric name. Goal: within 3 times.

#include "nvk/StatscService.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCounts = 1'000'000;
constexpr int kKeys = 100;

std::vector<std::string> metricNames() {
    std::vector<std::string> names;
    for (int i = 0; i < kKeys; ++i) names.push_back("api.request." + std::to_string(i));
    return names;
}

// Names and tags are built once, outside the timed loop. Each iteration starts with empty
// aggregates, so growing the table and building the final request are timed along with the counts.
void aggregatedCounts(benchmark::State& state) {
    const auto names = metricNames();
    const nvk::StatscTags tags{{"success", true}, {"path", "/backend-api/me"}};
    for (auto _ : state) {
        nvk::StatscAggregates aggregates;
        // The names repeat in turn, so the first 100 counts insert keys and the other 999,900 find
        // them again.
        for (int i = 0; i < kCounts; ++i) aggregates.count("ios", names[i % kKeys], tags, 1, std::nullopt);
        benchmark::DoNotOptimize(aggregates.takeRequest("macos", 0));
    }
    state.SetItemsProcessed(state.iterations() * kCounts);
}
BENCHMARK(aggregatedCounts)->Unit(benchmark::kMillisecond);

// The baseline hashes the metric name alone: no namespace, no tags and no request at the end.
void unorderedMapCounts(benchmark::State& state) {
    const auto names = metricNames();
    for (auto _ : state) {
        std::unordered_map<std::string, std::int64_t> counts;
        for (int i = 0; i < kCounts; ++i) counts[names[i % kKeys]] += 1;
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * kCounts);
}
BENCHMARK(unorderedMapCounts)->Unit(benchmark::kMillisecond);

}  // namespace
