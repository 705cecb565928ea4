// Memory held per metric recorded while the metrics queue is unconfigured:
// each keeps a suspended task and a queued action with its arguments until
// Statsc::configure runs. Live heap bytes are tracked by replacing the
// global allocation functions.
#include "nvk/Statsc.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer) throw std::bad_alloc();
    liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
    return pointer;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed);
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace nvk {
namespace {

// Waits until the pool has parked every metric task (live bytes stop
// changing).
long long settledLiveBytes() {
    long long previous = -1;
    long long current = liveBytes.load();
    int stable = 0;
    while (stable < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        previous = current;
        current = liveBytes.load();
        stable = current == previous ? stable + 1 : 0;
    }
    return current;
}

void BM_QueuedCountMemory(benchmark::State& state) {
    static const Log* log = new Log("queued");
    const long long before = settledLiveBytes();
    const long long allocationsBefore = allocations.load();
    std::int64_t metrics = 0;
    for (auto _ : state) {
        log->count("request_outcome", 1, "ios", {.tags = {{"status", 200}, {"endpoint", "conversation"}}});
        ++metrics;
    }
    const long long after = settledLiveBytes();
    state.counters["bytes_per_metric"] = static_cast<double>(after - before) / static_cast<double>(metrics);
    state.counters["allocations_per_metric"] =
        static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(metrics);
}
BENCHMARK(BM_QueuedCountMemory)->Iterations(20000)->UseRealTime();

void BM_QueuedHistogramMemory(benchmark::State& state) {
    static const Log* log = new Log("queued_histogram");
    const long long before = settledLiveBytes();
    std::int64_t metrics = 0;
    for (auto _ : state) {
        log->histogram("latency_ms", 12.0, "ios");
        ++metrics;
    }
    const long long after = settledLiveBytes();
    state.counters["bytes_per_metric"] = static_cast<double>(after - before) / static_cast<double>(metrics);
}
BENCHMARK(BM_QueuedHistogramMemory)->Iterations(20000)->UseRealTime();

// For comparison: the caller's cost of starting one empty task, which
// every metric operation does at least once.
void BM_StartEmptyTask(benchmark::State& state) {
    for (auto _ : state) Task<void>([]() -> Async<void> { co_return; });
}
BENCHMARK(BM_StartEmptyTask)->Iterations(20000)->UseRealTime();

}  // namespace
}  // namespace nvk
