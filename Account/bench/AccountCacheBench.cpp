// What the account manager does with a fetched status response of 50
// accounts with 14 features each: interpreting it and writing the status
// cache (binary property list into the keychain), against the property-
// list encoding alone in the same run. The keychain is the in-memory
// back-end: the desktop's Secret Service is a separate process whose
// round trip is not this code's.

#include "StatusResponseSample.h"
#include "nvk/APICoding.h"
#include "nvk/AccountInfo.h"
#include "nvk/AccountStatusResponseCacheStore.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/PropertyListCoders.h"

#include <benchmark/benchmark.h>

namespace {

const nvk::AccountStatusResponse& sampleResponse() {
    static const auto response =
        nvk::APICoding::decoder().decode<nvk::AccountStatusResponse>(nvk::account_bench::statusBody());
    return response;
}

void BM_InterpretAndCacheStatusResponse(benchmark::State& state) {
    const auto& response = sampleResponse();
    nvk::AccountStatusResponseCacheStore store(
        nvk::UserID("user-1"), nullptr,
        nvk::appGroupKeychain(nvk::AccountConstants::keychainService, false,
                              std::make_shared<nvk::InMemoryKeychainBackend>()));
    const auto active = response.accountOrdering.back();
    for (auto _ : state) {
        auto info = nvk::accountInfo(response, active);
        store.setLastAccountStatusResponse(response);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_InterpretAndCacheStatusResponse)->Unit(benchmark::kMicrosecond);

void BM_InterpretStatusResponse(benchmark::State& state) {
    const auto& response = sampleResponse();
    const auto active = response.accountOrdering.back();
    for (auto _ : state) {
        auto info = nvk::accountInfo(response, active);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_InterpretStatusResponse)->Unit(benchmark::kMicrosecond);

void BM_EncodeStatusResponsePropertyList(benchmark::State& state) {
    const auto& response = sampleResponse();
    for (auto _ : state) {
        auto bytes = nvk::PropertyListEncoder().encode(response);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeStatusResponsePropertyList)->Unit(benchmark::kMicrosecond);

}  // namespace
