// Log.info through the Sentry sink (each entry a breadcrumb in the client's
// scope; the transport stubbed) on one and four threads, beside a bare
// mutex-and-deque push of the same text. Reports entries a second per
// thread and the 99th percentile of one call, in microseconds.
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Log.h"
#include "nvk/SentryLogger.h"
#include "nvk/SentrySDK.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace nvk {
namespace {

// Answers false for each flag and null for each remote config. One set of id, name and load
// overrides serves both base interfaces.
class AllGatesOff final : public FeatureFlagService<StatsigFeatureFlag>,
                          public RemoteConfigService<StatsigRemoteConfig> {
public:
    std::string id() const override { return "bench"; }
    std::string name() const override { return "bench"; }
    std::string providerName() const override { return "bench"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const StatsigFeatureFlag&) override { return false; }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
    std::shared_ptr<const RemoteConfig> config(const StatsigRemoteConfig&) override { return nullptr; }
};

// Discards envelopes and reports an immediate successful flush, so no network time enters the
// measurement.
class DroppingTransport final : public sentry::Transport {
public:
    void send(const sentry::Envelope&) override {}
    bool flush(double) override { return true; }
};

// Sets up flags, client and logger on the first call. Initialisation of a local static is
// thread-safe, so when four benchmark threads arrive together one does the work and the others
// wait for it. The log is never deleted.
const Log& benchLog() {
    static const Log* log = [] {
        auto flags = std::make_shared<AllGatesOff>();
        statsigFeatureFlagManager().registerFactory(
            [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        sentry::SentrySDK::start([](sentry::Options& options) {
            options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1/1";
            options.transport = std::make_shared<DroppingTransport>();
            options.enableCrashHandler = false;
        });
        Log::configure({loggerType<SentryLogger>()}, {}, {});
        return new Log("installer");
    }();
    return *log;
}

// Takes the element at n * 99 / 100 in sorted order: 200 samples give index 198, the second
// largest. The index stays below n for a non-empty vector. nth_element avoids a full sort but
// reorders the caller's samples.
double p99Microseconds(std::vector<std::int64_t>& nanos) {
    if (nanos.empty()) return 0;
    const auto index = nanos.size() * 99 / 100;
    std::nth_element(nanos.begin(), nanos.begin() + static_cast<std::ptrdiff_t>(index), nanos.end());
    return static_cast<double>(nanos[index]) / 1000.0;
}

// Times each call of body separately, with one sample vector per thread so that recording needs no
// lock.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    std::vector<std::int64_t> nanos;
    nanos.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        // Samples beyond the reserved 1,048,576 are dropped, so the vector does not reallocate
        // during the run; the later calls still execute.
        if (nanos.size() < nanos.capacity()) nanos.push_back((end - start).count());
    }
    // The per-thread percentiles are averaged, which is not the same as a percentile over the
    // samples of all threads together.
    state.counters["p99_us"] = benchmark::Counter(p99Microseconds(nanos), benchmark::Counter::kAvgThreads);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LogInfoToSentrySink(benchmark::State& state) {
    const Log& log = benchLog();
    measure(state, [&] {
        log.info("Download progress", LogEntryOptions{.attributes = {{"bytes", 4096}, {"step", "copy"}}});
    });
}
// Wall-clock time is used so that time spent blocked on a lock counts; CPU time would leave it
// out.
BENCHMARK(BM_LogInfoToSentrySink)->Threads(1)->Threads(4)->UseRealTime();

void BM_MutexDequePush(benchmark::State& state) {
    // Static, so the threads contend for one mutex and one queue, as they would for a shared sink.
    static std::mutex mutex;
    static std::deque<std::string> queue;
    measure(state, [&] {
        // The string is built inside the timed body but before the lock, so its allocation is
        // measured without lengthening the time the mutex is held.
        std::string text = "[VeskInstaller/Installer:42 (install())]: Download progress";
        std::lock_guard lock(mutex);
        queue.push_back(std::move(text));
        // Bounds the queue: the 101st push drops the oldest entry, so memory stays level however
        // long the run is.
        if (queue.size() > 100) queue.pop_front();
    });
}
BENCHMARK(BM_MutexDequePush)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace nvk
