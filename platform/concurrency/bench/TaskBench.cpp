// Task spawn and await on the shared pool, against the raw asio round trip
// it is built on (post a job to a pool, wake the waiting thread).

#include "nvk/BlockingWait.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/Task.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

void BM_RawAsioPostRoundTrip(benchmark::State& state) {
    asio::thread_pool pool(nvk::GlobalConcurrentExecutor::shared().threadCount());
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        bool done = false;
        asio::post(pool, [&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    pool.join();
}
BENCHMARK(BM_RawAsioPostRoundTrip)->UseRealTime();

void BM_TaskSpawnAndBlockingWait(benchmark::State& state) {
    for (auto _ : state) {
        nvk::Task task([]() -> nvk::Async<int> { co_return 1; });
        benchmark::DoNotOptimize(nvk::blockingWait(task));
    }
}
BENCHMARK(BM_TaskSpawnAndBlockingWait)->UseRealTime();

// Spawning a task and awaiting its value from another task: no thread
// blocks, the waiter is resumed through its executor.
void BM_TaskSpawnAndAwaitFromTask(benchmark::State& state) {
    const auto batch = state.range(0);
    for (auto _ : state) {
        nvk::blockingWait([](std::int64_t n) -> nvk::Async<std::int64_t> {
            std::int64_t sum = 0;
            for (std::int64_t i = 0; i < n; ++i) {
                nvk::Task child([]() -> nvk::Async<std::int64_t> { co_return 1; });
                sum += co_await child.value();
            }
            co_return sum;
        }(batch));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TaskSpawnAndAwaitFromTask)->Arg(1000)->UseRealTime();

// A plain async call within a task: one frame, symmetric transfer.
nvk::Async<int> one() { co_return 1; }
void BM_AsyncCallWithinTask(benchmark::State& state) {
    const auto batch = state.range(0);
    for (auto _ : state) {
        nvk::blockingWait([](std::int64_t n) -> nvk::Async<std::int64_t> {
            std::int64_t sum = 0;
            for (std::int64_t i = 0; i < n; ++i) sum += co_await one();
            co_return sum;
        }(batch));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AsyncCallWithinTask)->Arg(10000)->UseRealTime();

}  // namespace
