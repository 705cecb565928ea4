#pragma once
// Times GETs awaited one after another inside one task, as the API
// client's own callers (coroutines) make them: no thread blocks between
// two. One benchmark iteration makes them all; "us_per_get" is the figure.

#include "nvk/Async.h"
#include "nvk/BlockingWait.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace nvk::bench {

inline constexpr int kGetsInOneTask = 10000;

// get() makes one GET and says whether its answer was the expected one.
template <class Get>
void timeGetsInOneTask(benchmark::State& state, Get get) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool complete = blockingWait([&]() -> Async<bool> {
            for (int i = 0; i < kGetsInOneTask; ++i) {
                if (!co_await get()) co_return false;
            }
            co_return true;
        }());
        if (!complete) state.SkipWithError("unexpected answer");
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.counters["us_per_get"] = took.count() / kGetsInOneTask;
    }
}

}  // namespace nvk::bench
