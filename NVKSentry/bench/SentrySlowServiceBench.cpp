// What a slow or absent service costs the logging thread: assertion
// failures through the Sentry sink (each one event, serialised and queued
// for the uploader) while the loopback fake answers only after 5 s, or
// while nothing listens at all. Reports the 99th percentile of one call.
#include "FakeTelemetryServer.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/SentryLogger.h"
#include "nvk/SentrySDK.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace nvk {
namespace {

// Reports each flag as off and gives each remote config an object without values, so a parameter
// lookup yields nothing and the reader has to use its own default.
class NoFlags final : public FeatureFlagService<StatsigFeatureFlag>, public RemoteConfigService<StatsigRemoteConfig> {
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

// Points the process-wide client at a new DSN. The flag and config factories are registered on the
// first call only, while the client is closed and started again on each call.
void startAgainst(const std::string& dsn) {
    static bool started = [] {
        auto flags = std::make_shared<NoFlags>();
        statsigFeatureFlagManager().registerFactory(
            [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        remoteConfigManager().registerFactory(
            [flags] { return std::make_shared<RemoteConfigManager<StatsigRemoteConfig>>(flags); });
        return true;
    }();
    (void)started;
    // The benchmark library may run one function several times while it looks for an iteration
    // count, and both benchmarks share this client, so an earlier one is shut down before the next
    // start.
    sentry::SentrySDK::close();
    sentry::SentrySDK::start([&](sentry::Options& options) {
        options.dsn = dsn;
        options.enableCrashHandler = false;
        // Lets the client accept the certificate of the local fake, which is reached over HTTPS.
        options.extraCertificateAuthorityFile = test::FakeTelemetryServer::authorityFile();
    });
}

// Logs 100 entries first, outside the timed loop, so the measured failures are reported by a sink
// that has already handled earlier logging. Only the call to reportAssertionFailure lies between
// the clock reads.
void run(benchmark::State& state) {
    SentryLogger sink("installer");
    const SourceLocation site("VeskInstaller/Installer", 42, "install()");
    for (int i = 0; i < 100; ++i) {
        sink.log(LogLevel::info, "step " + std::to_string(i), nullptr, std::nullopt, std::nullopt,
                 LogAttributes{{"bytes", i}}, site);
    }
    std::vector<std::int64_t> nanos;
    nanos.reserve(1 << 18);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sink.reportAssertionFailure("copy failed", nullptr, std::nullopt, std::nullopt,
                                    LogAttributes{{"step", "copy"}}, site);
        const auto end = std::chrono::steady_clock::now();
        // Keeps at most the 262,144 samples reserved above, so no reallocation disturbs the run.
        if (nanos.size() < nanos.capacity()) nanos.push_back((end - start).count());
    }
    // For 1,000 samples the index is 990. With no samples it is 0 and nth_element leaves the empty
    // range alone; the check below then avoids reading an element.
    const auto index = nanos.size() * 99 / 100;
    std::nth_element(nanos.begin(), nanos.begin() + static_cast<std::ptrdiff_t>(index), nanos.end());
    state.counters["p99_us"] = nanos.empty() ? 0.0 : static_cast<double>(nanos[index]) / 1000.0;
}

void BM_AssertionWhileTheServiceAnswersIn5s(benchmark::State& state) {
    test::FakeTelemetryServer server;
    // The delay is set before the client starts, so even its first request meets the slow service.
    server.setDelay(std::chrono::seconds(5));
    startAgainst("https://0123456789abcdef0123456789abcdef@" + server.host() + "/1");
    run(state);
    // Closes the client while the server is still alive, since server is destroyed on return. It
    // comes after the timed loop, so any waiting here does not count towards the percentile.
    sentry::SentrySDK::close();
}
BENCHMARK(BM_AssertionWhileTheServiceAnswersIn5s)->UseRealTime();

void BM_AssertionWhileTheServiceIsDown(benchmark::State& state) {
    const std::string url = test::FakeTelemetryServer::refusingURL("/");
    // "https://127.0.0.1:<port>/" -> a DSN on that host.
    const std::string host = url.substr(8, url.size() - 9);
    startAgainst("https://0123456789abcdef0123456789abcdef@" + host + "/1");
    run(state);
    sentry::SentrySDK::close();
}
BENCHMARK(BM_AssertionWhileTheServiceIsDown)->UseRealTime();

}  // namespace
}  // namespace nvk
