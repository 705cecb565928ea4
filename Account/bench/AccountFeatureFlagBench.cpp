// Reads of account feature flags: a dynamic flag (the workspace's suite,
// which user defaults keep in memory: one lock and one hash lookup, no
// file access), a snapshot flag (the service's own map), and a dynamic
// flag through the manager as features read it (plus its access record).
// Goal: a dynamic read under 200 ns.

#include "nvk/AccountFeatureFlags.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class NoLoader final : public nvk::AccountFeatureFlagLoaderProtocol {
public:
    nvk::Async<nvk::AccountFeatureFlagMap> loadFeatureFlags() override { co_return nvk::AccountFeatureFlagMap{}; }
};

struct Setup {
    std::shared_ptr<nvk::AccountFeatureFlagService> service;
    std::shared_ptr<nvk::AccountFeatureFlagManager> manager;

    Setup() {
        static std::string folder = (std::filesystem::temp_directory_path() / "nvk-flag-bench-XXXXXX").string();
        nvk::UserDefaults::setStorageDirectory(::mkdtemp(folder.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        const nvk::UserWorkspaceID account{nvk::UserID("bench-user"), nvk::WorkspaceID("bench-workspace")};
        const auto suite = nvk::UserDefaults::suite(nvk::AccountFeatureFlagCache::suiteName(account.workspaceID));
        for (const auto key : nvk::allAccountFeatureFlagKeys) suite->set(nvk::PropertyList(true), nvk::rawValue(key));
        suite->synchronize();
        service = std::make_shared<nvk::AccountFeatureFlagService>(
            account, nvk::AccountFeatureFlag::allFlags(),
            [](const nvk::UserWorkspaceID&) { return std::make_shared<NoLoader>(); });
        manager = std::make_shared<nvk::AccountFeatureFlagManager>(service);
    }
};

Setup& shared() {
    static Setup* setup = new Setup();
    return *setup;
}

void BM_DynamicAccountFlag(benchmark::State& state) {
    auto& service = *shared().service;
    for (auto _ : state) benchmark::DoNotOptimize(service.isEnabled(nvk::AccountFeatureFlag::voiceAvailable));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicAccountFlag)->Threads(1)->Threads(8)->UseRealTime();

void BM_SnapshotAccountFlag(benchmark::State& state) {
    auto& service = *shared().service;
    for (auto _ : state) benchmark::DoNotOptimize(service.isEnabled(nvk::AccountFeatureFlag::memoryAvailable));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotAccountFlag)->Threads(1)->Threads(8)->UseRealTime();

void BM_DynamicAccountFlagThroughManager(benchmark::State& state) {
    auto& manager = *shared().manager;
    for (auto _ : state) benchmark::DoNotOptimize(manager.isEnabled(nvk::AccountFeatureFlag::voiceAvailable));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicAccountFlagThroughManager)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
