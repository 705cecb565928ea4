// Decoding an account-status response of 50 accounts with all 14 features
// each, as the status endpoints do, against parsing the same bytes with
// nlohmann alone; and the status cache's property-list write and read of
// that response, and the read of one holding 40,000 feature strings.

#include "nvk/APICoding.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/PropertyListCoders.h"
#include "StatusResponseSample.h"

#include <benchmark/benchmark.h>
#include "nvk/JSON.h"

#include <string>

namespace {

using nvk::account_bench::statusBody;

void BM_DecodeStatusResponse(benchmark::State& state) {
    const std::string& body = statusBody();
    for (auto _ : state) {
        auto response = nvk::APICoding::decoder().decode<nvk::AccountStatusResponse>(body);
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeStatusResponse)->Unit(benchmark::kMicrosecond);

void BM_ParseStatusBodyWithNlohmann(benchmark::State& state) {
    const std::string& body = statusBody();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseStatusBodyWithNlohmann)->Unit(benchmark::kMicrosecond);

void BM_WriteStatusCache(benchmark::State& state) {
    const auto response = nvk::APICoding::decoder().decode<nvk::AccountStatusResponse>(statusBody());
    for (auto _ : state) {
        auto bytes = nvk::PropertyListEncoder().encode(response);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WriteStatusCache)->Unit(benchmark::kMicrosecond);

void BM_ReadStatusCache(benchmark::State& state) {
    const std::string bytes =
        nvk::PropertyListEncoder().encode(nvk::APICoding::decoder().decode<nvk::AccountStatusResponse>(statusBody()));
    for (auto _ : state) {
        auto response = nvk::PropertyListDecoder().decode<nvk::AccountStatusResponse>(bytes);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_ReadStatusCache)->Unit(benchmark::kMicrosecond);

// A cached status of one account whose feature list holds 40,000 strings:
// restoring it at start must stay linear in the list's length.
void BM_ReadStatusCacheWith40000Features(benchmark::State& state) {
    auto body = nlohmann::json::parse(statusBody());
    const auto firstID = body["account_ordering"][0].get<std::string>();
    auto account = body["accounts"][firstID];
    nlohmann::json features = nlohmann::json::array();
    for (int i = 0; i < 40'000; ++i) features.push_back("feature_" + std::to_string(i));
    account["features"] = std::move(features);
    body["accounts"] = nlohmann::json{{firstID, std::move(account)}};
    body["account_ordering"] = nlohmann::json::array({firstID});
    const std::string bytes = nvk::PropertyListEncoder().encode(
        nvk::APICoding::decoder().decode<nvk::AccountStatusResponse>(body.dump()));
    for (auto _ : state) {
        auto response = nvk::PropertyListDecoder().decode<nvk::AccountStatusResponse>(bytes);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_ReadStatusCacheWith40000Features)->Unit(benchmark::kMillisecond);

}  // namespace
