// Log.info through both remote sinks at once, as start-up configures them
// (Datadog: one record queued for its uploader; Sentry: one breadcrumb),
// each back-end pointed at a loopback fake, on one and four threads; a bare
// mutex-and-deque push of a record-sized string in the same run is the
// floor. Reports records a second and the 99th percentile of one call.
#include "FakeTelemetryServer.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogLogger.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogLogs.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Log.h"
#include "nvk/PropertyList.h"
#include "nvk/SentryLogger.h"
#include "nvk/SentrySDK.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace nvk {
namespace {

// Stands in for the flag and the remote-config service at once: loads finish immediately, each
// flag is off and each config is empty, so no gate changes what the benchmark measures.
class GatesOff final : public FeatureFlagService<StatsigFeatureFlag>, public RemoteConfigService<StatsigRemoteConfig> {
public:
    class EmptyConfig final : public RemoteConfig {
    public:
        JSONValue::Object values() const override { return {}; }
        std::optional<JSONValue> parameter(std::string_view) const override { return std::nullopt; }
    };
    std::string id() const override { return "bench"; }
    std::string name() const override { return "bench"; }
    std::string providerName() const override { return "bench"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const StatsigFeatureFlag&) override { return false; }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
    std::shared_ptr<const RemoteConfig> config(const StatsigRemoteConfig&) override {
        return std::make_shared<EmptyConfig>();
    }
};

// The two servers are members, so they are built before the constructor's body, which needs their
// host names for the property list and the DSN.
struct Environment {
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("both-sinks-bench-" + std::to_string(::getpid()));
    test::FakeTelemetryServer intake;
    test::FakeTelemetryServer ingest;
    Log log{"installer"};

    // Data directory, property list, main bundle, flags and Sentry are all set before
    // Log::configure() names the sinks that depend on them.
    Environment() {
        std::filesystem::create_directories(directory / "data");
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        PropertyList::Dictionary info;
        info.set(std::string(DatadogLogger::kChatClientTokenKey), PropertyList("pub00000000000000000000000000000000"));
        info.set(std::string(kDatadogIntakeHostKey), PropertyList(intake.host()));
        info.set("NVKExtraCertificateAuthorityFile", PropertyList(test::FakeTelemetryServer::authorityFile()));
        // The temporary stream closes at the end of the statement, so the property list is
        // complete before the bundle is opened.
        std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory));
        // One object backs both managers; each factory holds a share of it.
        auto flags = std::make_shared<GatesOff>();
        statsigFeatureFlagManager().registerFactory(
            [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        remoteConfigManager().registerFactory(
            [flags] { return std::make_shared<RemoteConfigManager<StatsigRemoteConfig>>(flags); });
        sentry::SentrySDK::start([this](sentry::Options& options) {
            options.dsn = "https://0123456789abcdef0123456789abcdef@" + ingest.host() + "/1";
            options.enableCrashHandler = false;
            options.extraCertificateAuthorityFile = test::FakeTelemetryServer::authorityFile();
        });
        Log::configure({loggerType<DatadogLogger>(), loggerType<SentryLogger>()}, {},
                       {{"ios.app", "unknown"}, {"build", "100"}});
    }
};

// Built once by the first caller, also when four threads arrive together, and never destroyed, so
// sinks and servers last until the process ends.
Environment& environment() {
    static auto* value = new Environment();
    return *value;
}

// Times each call of body on its own. Every benchmark thread runs this function with its own list
// of samples; the clock reads and the push are part of the loop and so also weigh on
// records_per_s.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    std::vector<std::int64_t> nanos;
    nanos.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        // Keeps at most the reserved number of samples, at least 1,048,576, so that the list never
        // reallocates during the run. Later calls count for the rate but not for the percentile.
        if (nanos.size() < nanos.capacity()) nanos.push_back((end - start).count());
    }
    double p99 = 0;
    if (!nanos.empty()) {
        // For 1000 samples the index is 990, for a single one it is 0; it stays below the size for
        // any non-empty list. nth_element puts the right value there without a full sort.
        const auto index = nanos.size() * 99 / 100;
        std::nth_element(nanos.begin(), nanos.begin() + static_cast<std::ptrdiff_t>(index), nanos.end());
        p99 = static_cast<double>(nanos[index]) / 1000.0;
    }
    // The value is averaged over the threads: with four threads it is the mean of four
    // percentiles, not the percentile of all calls together.
    state.counters["p99_us"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LogInfoToBothSinks(benchmark::State& state) {
    // Fetched before measure(), so that the set-up is not timed.
    const Log& log = environment().log;
    measure(state, [&] {
        log.info("Download progress", LogEntryOptions{.attributes = {{"bytes", 4096}, {"step", "copy"}}});
    });
}
BENCHMARK(BM_LogInfoToBothSinks)->Threads(1)->Threads(4)->UseRealTime();

// The mutex and the queue are static so that the threads compete for the same ones.
void BM_MutexDequePush(benchmark::State& state) {
    static std::mutex mutex;
    static std::deque<std::string> queue;
    measure(state, [&] {
        // Built before the lock is taken, so the allocation is timed but does not hold up other
        // threads.
        std::string text(200, 'x');
        std::lock_guard lock(mutex);
        queue.push_back(std::move(text));
        // Once 1000 strings are queued, each push also removes the oldest, which bounds the
        // memory.
        if (queue.size() > 1000) queue.pop_front();
    });
}
BENCHMARK(BM_MutexDequePush)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace nvk
