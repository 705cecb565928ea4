// Sealing and opening a 1 MiB cache entry with AES-256-GCM, beside a plain
// copy of the same bytes (goal: 1 GB/s).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "nvk/AESGCM.h"

namespace {

constexpr std::size_t kEntryBytes = 1 << 20;

void BM_Memcpy1MiB(benchmark::State& state) {
    std::string from(kEntryBytes, 'x'), to(kEntryBytes, '\0');
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kEntryBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(BM_Memcpy1MiB);

void BM_Seal1MiB(benchmark::State& state) {
    auto key = nvk::SymmetricKey::generate(256);
    std::string entry(kEntryBytes, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(nvk::AESGCM::seal(entry, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(BM_Seal1MiB);

void BM_Open1MiB(benchmark::State& state) {
    auto key = nvk::SymmetricKey::generate(256);
    std::string sealed = nvk::AESGCM::seal(std::string(kEntryBytes, 'x'), key);
    for (auto _ : state) benchmark::DoNotOptimize(nvk::AESGCM::open(sealed, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(BM_Open1MiB);

}  // namespace
