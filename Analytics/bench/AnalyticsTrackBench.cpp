// Analytics::track fan-out cost with a configured service list.
#include "nvk/Analytics.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string_view>

namespace {

// The four functions below must stay in the enumeration's namespace: argument-dependent lookup
// finds them there, which is what lets a BenchEvent convert to AnyAnalyticsEvent. The event's name
// becomes "iOS: Bench: Page opened" and its key "quorrel_ios_bench_pageOpened".
enum class BenchEvent { pageOpened };
constexpr std::string_view namePrefix(BenchEvent) { return "Bench"; }
constexpr std::string_view keyPrefix(BenchEvent) { return "bench"; }
constexpr std::string_view displayName(BenchEvent) { return "Page opened"; }
constexpr std::string_view rawValue(BenchEvent) { return "pageOpened"; }

class NoOpService final : public nvk::UnstructuredAnalyticsService {
public:
    void setUp() override {}
    void setUserInfo(const std::optional<nvk::AnalyticsUserIdentity>&,
                     const std::optional<nvk::EventProperties>&) override {}
    void setGlobalProperties(const nvk::EventProperties&) override {}
    void setDeviceID(const nvk::AppGroupDeviceID&) override {}
    void track(const nvk::AnalyticsEvent& event, const std::optional<nvk::AnalyticsUserIdentity>&,
               const std::optional<nvk::EventProperties>&, const std::optional<nvk::EventProperties>&,
               const nvk::SourceLocation&) override {
        // Makes the event's address count as used, so the compiler cannot discard it as unneeded.
        benchmark::DoNotOptimize(&event);
    }
    void trackDoubleValue(const nvk::AnalyticsEvent&, double, const std::optional<nvk::AnalyticsUserIdentity>&,
                          const std::optional<nvk::EventProperties>&, const std::optional<nvk::EventProperties>&,
                          const nvk::SourceLocation&) override {}
    void trackStringValue(const nvk::AnalyticsEvent&, const std::string&,
                          const std::optional<nvk::AnalyticsUserIdentity>&,
                          const std::optional<nvk::EventProperties>&, const std::optional<nvk::EventProperties>&,
                          const nvk::SourceLocation&) override {}
};

class Disabled final : public nvk::AnalyticsPolicy {
public:
    bool isEnabled() const override { return false; }
};

const nvk::AnalyticsDispatcher& configured() {
    // One dispatcher serves both fan-out benchmarks and all their threads. It is never deleted, so
    // no destructor runs at exit.
    static const nvk::AnalyticsDispatcher* analytics = [] {
        auto* dispatcher = new nvk::AnalyticsDispatcher;
        // Configuring here, before a timing loop starts, matters: tracked events would otherwise
        // queue up instead of reaching the services inline.
        dispatcher->configure({std::make_shared<NoOpService>(), std::make_shared<NoOpService>(),
                               std::make_shared<NoOpService>(), std::make_shared<NoOpService>()});
        return dispatcher;
    }();
    return *analytics;
}

void BM_TrackToFourNoOpServices(benchmark::State& state) {
    const auto& analytics = configured();
    for (auto _ : state) {
        // The event is made anew in each iteration, so the allocation behind AnyAnalyticsEvent is
        // part of the measured time.
        analytics.track(BenchEvent::pageOpened, {}, nvk::SourceLocation("Bench/AnalyticsTrackBench.cpp", 1, "f()"));
    }
}
BENCHMARK(BM_TrackToFourNoOpServices);
// Four threads track on the same dispatcher, which adds contention for its policy lock and queue
// lock to the cost.
BENCHMARK(BM_TrackToFourNoOpServices)->Threads(4);

void BM_TrackWithPropertiesToFourNoOpServices(benchmark::State& state) {
    const auto& analytics = configured();
    for (auto _ : state) {
        // The properties are built inside the loop, so the gap to the plain benchmark covers
        // building them as well as carrying them through the call.
        analytics.track(BenchEvent::pageOpened, {.properties = nvk::EventProperties{{"screen", "home"}, {"count", 3}}},
                        nvk::SourceLocation("Bench/AnalyticsTrackBench.cpp", 1, "f()"));
    }
}
BENCHMARK(BM_TrackWithPropertiesToFourNoOpServices);

void BM_TrackRefusedByPolicy(benchmark::State& state) {
    // A separate dispatcher keeps the refusing policy away from the shared one. It can stay
    // unconfigured because refused calls are dropped before queuing; with a policy that accepts,
    // every iteration would add work to an unbounded queue.
    nvk::AnalyticsDispatcher analytics;
    analytics.setPolicy(std::make_shared<Disabled>());
    for (auto _ : state) {
        analytics.track(BenchEvent::pageOpened, {}, nvk::SourceLocation("Bench/AnalyticsTrackBench.cpp", 1, "f()"));
    }
}
BENCHMARK(BM_TrackRefusedByPolicy);

}  // namespace
