// The experimentation service on the installer's main thread.
//
// - startIfNeeded() with a 100 KB cache for the user: the purge check, the
//   synchronous cache load and the start of the initialize call (the
//   network answer is not waited for). Goal: under 5 ms.
// - An exposure and a custom event while the event endpoint takes 500 ms
//   to answer: the caller only queues. Goal: under 10 µs, never waiting.

#include "nvk/StatsigService.h"
#include "nvk/StatsigWire.h"
#include "nvk/URLSession.h"

#include "FakeStatsigServer.h"

#include "nvk/JSON.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Builds the settings for one run with a fixed key and a constant stable identifier. Without an
// apiBase argument the field stays none. The cache lives in standardDefaults, so storeCache() has
// to fill the same environment that the measured service or client is given.
std::shared_ptr<nvk::StatsigEnvironment> makeEnvironment(const std::optional<std::string>& apiBase) {
    auto environment = std::make_shared<nvk::StatsigEnvironment>();
    environment->sdkKey = "client-bench";
    if (apiBase) environment->apiBase = nvk::URL::parse(*apiBase);
    environment->standardDefaults = nvk::UserDefaults::make("standard", std::nullopt);
    environment->serviceDefaults = nvk::UserDefaults::make("service", std::nullopt);
    environment->stableID = [] { return std::string("bench"); };
    return environment;
}

// About 100 KB of cached values for the user the service starts with.
void storeCache(const nvk::StatsigEnvironment& environment) {
    // The entry must sit under the key the measured client will look up, so a temporary client is
    // built from the same SDK key, stored user and options just to compute it.
    auto user = nvk::makeStatsigUser(nvk::loadStoredServiceUser(environment.serviceDefaults));
    const auto key = nvk::StatsigClient(environment.sdkKey, user, nvk::makeClientOptions(environment)).cacheKey(user);
    nlohmann::json entry{{"feature_gates", nlohmann::json::object()},
                         {"dynamic_configs", nlohmann::json::object()},
                         {"layer_configs", nlohmann::json::object()},
                         {"time", 1}};
    // Entries are keyed by the hashed name, while the benchmarks ask by the plain one. Even
    // indices are on, so "ios_gate_0" is stored as true with rule "rule_0".
    for (int i = 0; i < 400; ++i) {
        const auto name = nvk::statsigHashedName("ios_gate_" + std::to_string(i));
        entry["feature_gates"][name] = {{"name", name}, {"value", i % 2 == 0}, {"rule_id", "rule_" + std::to_string(i)}};
    }
    for (int i = 0; i < 300; ++i) {
        const auto name = nvk::statsigHashedName("ios_config_" + std::to_string(i));
        entry["dynamic_configs"][name] = {{"name", name},
                                          {"value", {{"text", "value number " + std::to_string(i)}, {"n", i}}},
                                          {"rule_id", "rule"}};
    }
    // The outer object maps the cache key to this single entry, and the store receives the
    // serialized JSON as bytes rather than as a nested property list.
    const auto text = nlohmann::json{{key, entry}}.dump();
    environment.standardDefaults->set(nvk::PropertyList(nvk::PropertyList::Data(text.begin(), text.end())),
                                      nvk::StatsigService::kCacheKey);
    // With the marker already set, the timed start pays for the purge check but not for a purge.
    environment.standardDefaults->set(nvk::PropertyList(true), nvk::StatsigService::kPurgeMarkerKey);
}

void BM_StartIfNeededWith100KBCache(benchmark::State& state) {
    auto environment = makeEnvironment(std::nullopt);
    storeCache(*environment);
    auto session = nvk::URLSession::shared();
    for (auto _ : state) {
        state.PauseTiming();
        // The start happens once per service and installs a process-wide client, so each iteration
        // drops the previous client and builds a new service, all off the clock.
        nvk::Statsig::shutdownAndReset();
        nvk::Statsig::releaseRetiredClients();
        auto service = std::make_shared<nvk::StatsigService>(environment);
        // Must come before startIfNeeded(), because a started service refuses a session.
        service->useURLSession(session);
        state.ResumeTiming();
        service->startIfNeeded();
        state.PauseTiming();
        // Reads through the global client that the start has just installed; the lookup stays
        // outside the measured time.
        benchmark::DoNotOptimize(nvk::Statsig::checkGateWithExposureLoggingDisabled("ios_gate_0"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartIfNeededWith100KBCache)->Unit(benchmark::kMillisecond)->Iterations(50);

// The start body's own work on the calling thread (no queue hop): making
// the client, which loads and reads the cache.
void BM_ClientMakeWith100KBCache(benchmark::State& state) {
    auto environment = makeEnvironment(std::nullopt);
    storeCache(*environment);
    auto user = nvk::makeStatsigUser(nvk::loadStoredServiceUser(environment->serviceDefaults));
    auto options = nvk::makeClientOptions(*environment);
    for (auto _ : state) {
        // Unlike the benchmark above, the timed part here includes one gate lookup; only shutting
        // down and releasing the client are excluded.
        auto client = nvk::StatsigClient::make(environment->sdkKey, user, options);
        benchmark::DoNotOptimize(client->checkGateWithExposureLoggingDisabled("ios_gate_0"));
        state.PauseTiming();
        client->shutdown();
        client.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClientMakeWith100KBCache)->Unit(benchmark::kMillisecond)->Iterations(50);

struct SlowEvents {
    nvk::test::FakeStatsigServer server;
    std::shared_ptr<nvk::StatsigService> service;
    SlowEvents() {
        server.setEventDelay(std::chrono::milliseconds(500));
        server.setConfig("ios_experiment", R"({"v":1})");
        // Clears any global client left by an earlier benchmark before this service starts its
        // own.
        nvk::Statsig::shutdownAndReset();
        service = std::make_shared<nvk::StatsigService>(makeEnvironment(server.baseURL()));
        auto configuration = nvk::URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = nvk::test::FakeStatsigServer::authorityFile();
        service->useURLSession(nvk::URLSession::make(configuration));
        service->startIfNeeded();
        // startIfNeeded() returns before the network answer, so this polls every 5 ms to keep
        // initialization out of the measurements. The deadline bounds the wait to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!nvk::Statsig::client()->isInitialized() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Built on first use and shared by both event benchmarks, before their timed loops begin.
// Benchmarks run in registration order, so the resets in the start benchmark come before this
// client exists. The object is never deleted, which keeps the server and service alive until the
// process ends.
SlowEvents& slowEvents() {
    static auto* setup = new SlowEvents();
    return *setup;
}

void BM_ExposureWhileEventsAreSlow(benchmark::State& state) {
    auto& setup = slowEvents();
    for (auto _ : state) setup.service->logExperimentExposure("ios_experiment");
    state.SetItemsProcessed(state.iterations());
}
// The fixed count makes waiting visible: blocking for even one 500 ms answer would add 500 ms /
// 20000 = 25 µs to the mean wall time, well over the 10 µs goal.
BENCHMARK(BM_ExposureWhileEventsAreSlow)->Iterations(20000);

void BM_CustomEventWhileEventsAreSlow(benchmark::State& state) {
    auto& setup = slowEvents();
    const nvk::StatsigService::Metadata metadata{{"step", "download"}};
    // The name and metadata are taken by value, so each measured call also includes building the
    // string and copying the map.
    for (auto _ : state) setup.service->logEvent("quorrel_ios_kavel_installer_download", metadata, std::nullopt);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CustomEventWhileEventsAreSlow)->Iterations(20000);

}  // namespace
