// Reads of a frozen (non-dynamic) gate through the declaration's read
// convenience, as the system reads gates: container resolution, the
// manager's access record, the flag service's frozen value and its silent
// drift check against the client. Goal: under 1 µs a read, scaling on 8
// threads.

#include "nvk/FlagRegistrations.h"
#include "nvk/StatsigService.h"
#include "nvk/URLSession.h"

#include "FakeStatsigServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

struct Setup {
    nvk::test::FakeStatsigServer server;
    Setup() {
        server.setGate("ios_frozen_gate", true);
        auto environment = std::make_shared<nvk::StatsigEnvironment>();
        environment->sdkKey = "client-bench";
        environment->apiBase = nvk::URL::parse(server.baseURL());
        environment->standardDefaults = nvk::UserDefaults::make("standard", std::nullopt);
        environment->serviceDefaults = nvk::UserDefaults::make("service", std::nullopt);
        environment->stableID = [] { return std::string("bench"); };
        nvk::statsigEnvironment().registerFactory(
            [environment] { return std::shared_ptr<const nvk::StatsigEnvironment>(environment); });
        auto configuration = nvk::URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = nvk::test::FakeStatsigServer::authorityFile();
        nvk::statsigService()()->useURLSession(nvk::URLSession::make(configuration));
        (void)nvk::statsigFeatureFlagManager()();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(nvk::Statsig::client() && nvk::Statsig::client()->isInitialized()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

Setup& sharedSetup() {
    static Setup* setup = new Setup();
    return *setup;
}

void BM_FrozenGateRead(benchmark::State& state) {
    static Setup* setup = &sharedSetup();
    (void)setup;
    static const nvk::StatsigFeatureFlag gate("ios_frozen_gate");
    for (auto _ : state) benchmark::DoNotOptimize(gate.isEnabled());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrozenGateRead)->Iterations(1'000'000)->Threads(1)->Threads(8)->UseRealTime();

// The same read by a holder of the manager (no container resolution).
void BM_FrozenGateReadThroughManager(benchmark::State& state) {
    static Setup* setup = &sharedSetup();
    (void)setup;
    static const nvk::StatsigFeatureFlag gate("ios_frozen_gate");
    static const auto manager = nvk::statsigFeatureFlagManager()();
    for (auto _ : state) benchmark::DoNotOptimize(manager->isEnabled(gate));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrozenGateReadThroughManager)->Iterations(1'000'000)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
