// Perform on a configured queue against one uncontended std::mutex
// lock/unlock; the goal is within 2x.
#include "nvk/LockedActionQueue.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

using Services = std::shared_ptr<const std::vector<int>>;

void BM_MutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    int counter = 0;
    for (auto _ : state) {
        mutex.lock();
        ++counter;
        mutex.unlock();
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_MutexLockUnlock);

void BM_ActionQueuePerformConfiguredInt(benchmark::State& state) {
    nvk::LockedActionQueue<int> queue;
    queue.configure(1);
    int counter = 0;
    for (auto _ : state) {
        queue.perform([&counter](int v) { counter += v; });
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_ActionQueuePerformConfiguredInt);

// The shape the logging and analytics layers use: a shared list of services.
void BM_ActionQueuePerformConfiguredSharedList(benchmark::State& state) {
    nvk::LockedActionQueue<Services> queue;
    queue.configure(std::make_shared<const std::vector<int>>(std::vector<int>{1}));
    int counter = 0;
    for (auto _ : state) {
        queue.perform([&counter](const Services& services) { counter += services->front(); });
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_ActionQueuePerformConfiguredSharedList);

}  // namespace
