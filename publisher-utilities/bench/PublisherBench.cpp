// The thread-safe current-value subject against a current-value subject
// behind a plain mutex, and combineLatest over a collection as it grows.

#include "nvk/AnyPublisher.h"
#include "nvk/CombineLatestMany.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Map.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SendableCurrentValueSubject.h"
#include "nvk/Sink.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

namespace {

using namespace nvk;

// Subjects with n subscribers, made once per subscriber count and shared
// by the benchmark's threads.
template <class Subject>
struct Fanout {
    explicit Fanout(std::size_t subscribers) : subject(0) {
        for (std::size_t i = 0; i < subscribers; ++i) {
            tokens.push_back(sink(subject, [](const int& v) { benchmark::DoNotOptimize(v); }));
        }
    }
    Subject subject;
    std::vector<AnyCancellable> tokens;
};

// The first thread to arrive builds the fixture and the others wait in call_once, so threads of
// one run share one subject. Counts 1 and 10 map to slots 0 and 1, and any other count to slot 2,
// so a further count beside 100 needs a slot of its own or it would get whichever fixture was
// built first. The fixtures are never deleted.
template <class Subject>
Fanout<Subject>& fanout(std::size_t subscribers) {
    static std::array<std::once_flag, 3> once;
    static std::array<Fanout<Subject>*, 3> made{};
    const std::size_t slot = subscribers == 1 ? 0 : subscribers == 10 ? 1 : 2;
    std::call_once(once[slot], [&] { made[slot] = new Fanout<Subject>(subscribers); });
    return *made[slot];
}

void BM_SendableCurrentValueSubjectSend(benchmark::State& state) {
    auto& f = fanout<SendableCurrentValueSubject<int>>(static_cast<std::size_t>(state.range(0)));
    int v = 0;
    for (auto _ : state) f.subject.send(++v);
    // Counts deliveries, not sends: 1000 iterations with 10 subscribers report 10000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Gives the plain subject the constructor, send and subscribe that Fanout and sink use. The mutex
// stays locked while subscribers run and is not recursive, so a subscriber must not send to the
// same subject from its callback.
struct MutexSubject {
    explicit MutexSubject(int v) : subject(v) {}
    void send(int v) {
        std::lock_guard lock(mutex);
        subject.send(v);
    }
    void subscribe(SubscriberPtr<int, Never> s) const {
        std::lock_guard lock(mutex);
        subject.subscribe(std::move(s));
    }
    using Output = int;
    using Failure = Never;
    mutable std::mutex mutex;
    CurrentValueSubject<int> subject;
};

void BM_CurrentValueSubjectBehindMutexSend(benchmark::State& state) {
    auto& f = fanout<MutexSubject>(static_cast<std::size_t>(state.range(0)));
    int v = 0;
    for (auto _ : state) f.subject.send(++v);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Wall-clock time is needed with 4 threads, because time spent blocked on a lock does not show up
// as CPU time.
BENCHMARK(BM_SendableCurrentValueSubjectSend)->Arg(1)->Arg(10)->Arg(100)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CurrentValueSubjectBehindMutexSend)->Arg(1)->Arg(10)->Arg(100)->Threads(1)->Threads(4)->UseRealTime();

// One emission of combineLatest over n publishers: one source sends, the
// subscriber receives the n latest values.
template <class Make>
void combineEmission(benchmark::State& state, Make make) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<PassthroughSubject<int>> subjects(n);
    std::size_t received = 0;
    auto token = sink(make(subjects), [&](const std::vector<int>& values) { received += values.size(); });
    // Nothing is emitted until every source has a value, so this priming makes each timed send
    // produce one emission.
    for (auto& s : subjects) s.send(0);
    std::size_t i = 0;
    int v = 0;
    for (auto _ : state) {
        subjects[i].send(++v);
        // Rotating the sender averages the chained form over its levels: source 0 passes through
        // all n - 1 combines, the last source through one.
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(received);
    state.SetComplexityN(state.range(0));
}

void BM_CollectionCombineLatest(benchmark::State& state) {
    combineEmission(state, [](const std::vector<PassthroughSubject<int>>& s) { return combineLatest(s); });
}

// The left-deep chain of two-way combines, one level per source, for comparison.
AnyPublisher<std::vector<int>, Never> chained(const std::vector<PassthroughSubject<int>>& s) {
    // Needs at least one source. Latest values 1, 2, 3 grow as {1}, {1, 2}, {1, 2, 3}, and each
    // level copies the vector from the level below.
    auto acc = eraseToAnyPublisher(map(s[0], [](int v) { return std::vector<int>{v}; }));
    for (std::size_t i = 1; i < s.size(); ++i) {
        acc = eraseToAnyPublisher(map(combineLatest(acc, s[i]), [](const std::tuple<std::vector<int>, int>& t) {
            auto values = std::get<0>(t);
            values.push_back(std::get<1>(t));
            return values;
        }));
    }
    return acc;
}

void BM_ChainedTwoWayCombineLatest(benchmark::State& state) { combineEmission(state, chained); }

BENCHMARK(BM_CollectionCombineLatest)->RangeMultiplier(2)->Range(2, 256)->Complexity();
BENCHMARK(BM_ChainedTwoWayCombineLatest)->RangeMultiplier(2)->Range(2, 256)->Complexity();

}  // namespace
