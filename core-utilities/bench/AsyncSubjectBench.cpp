// Broadcast cost of the async subject: one send() to 100 live subscribers,
// each with its own unbounded buffer. Subscribers' buffers are drained
// (outside the timed region) every kBatch sends so memory stays flat.
// For comparison, the reactive layer's PassthroughSubject delivering
// synchronously to 100 sinks.

#include "nvk/AsyncSubject.h"
#include "nvk/BlockingWait.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSubscribers = 100;
constexpr std::int64_t kBatch = 1024;

using Iterator = nvk::AsyncSubject<std::int64_t>::Iterator;

nvk::Async<std::int64_t> drain(std::vector<Iterator>& iterators, std::int64_t count) {
    std::int64_t sum = 0;
    for (auto& it : iterators) {
        for (std::int64_t i = 0; i < count; ++i) {
            if (auto v = co_await it.next()) sum += *v;
        }
    }
    co_return sum;
}

void AsyncSubjectSendTo100Subscribers(benchmark::State& state) {
    nvk::AsyncSubject<std::int64_t> subject;
    std::vector<Iterator> iterators;
    for (int i = 0; i < kSubscribers; ++i) iterators.push_back(subject.makeAsyncIterator());
    std::int64_t sent = 0;
    for (auto _ : state) {
        subject.send(sent++);
        if (sent % kBatch == 0) {
            state.PauseTiming();
            benchmark::DoNotOptimize(nvk::blockingWait(drain(iterators, kBatch)));
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(AsyncSubjectSendTo100Subscribers);

void PassthroughSubjectSendTo100Sinks(benchmark::State& state) {
    nvk::PassthroughSubject<std::int64_t> subject;
    std::vector<nvk::AnyCancellable> bag;
    std::int64_t sum = 0;
    for (int i = 0; i < kSubscribers; ++i) {
        nvk::sink(subject, [&sum](const std::int64_t& v) { sum += v; }).store(bag);
    }
    std::int64_t sent = 0;
    for (auto _ : state) subject.send(sent++);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(PassthroughSubjectSendTo100Sinks);

}  // namespace
