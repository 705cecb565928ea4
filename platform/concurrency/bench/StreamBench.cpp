// Stream throughput: a producer thread yielding into a stream drained by a
// task on the shared pool.

#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Task.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void BM_StreamYieldAndReceive(benchmark::State& state) {
    const auto count = state.range(0);
    for (auto _ : state) {
        auto [stream, continuation] = nvk::AsyncStream<std::int64_t>::makeStream();
        nvk::Task consumer([s = stream]() -> nvk::Async<std::int64_t> {
            std::int64_t sum = 0;
            while (auto v = co_await s.next()) sum += *v;
            co_return sum;
        });
        std::thread producer([c = continuation, count] {
            for (std::int64_t i = 0; i < count; ++i) c.yield(i);
            c.finish();
        });
        producer.join();
        benchmark::DoNotOptimize(nvk::blockingWait(consumer));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StreamYieldAndReceive)->Arg(100000)->UseRealTime();

// Yield alone into a bounded buffer nobody reads (the drop path).
void BM_StreamYieldIntoFullBuffer(benchmark::State& state) {
    auto [stream, continuation] =
        nvk::AsyncStream<std::int64_t>::makeStream(nvk::StreamBufferingPolicy::bufferingNewest(1024));
    std::int64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(continuation.yield(i++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamYieldIntoFullBuffer);

}  // namespace
