// What the settings service writes to its cache: one refresh and ten
// setting updates against requests that answer at once, counting the
// cache writes (user-defaults writes of the settings entry) against the
// changes of the settings status. Goal: one write per state change.

#include "AccountSettingsFakes.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/Sink.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using nvk::AccountSettingsService;
using nvk::MainExecutor;

void drive(const nvk::Task<void>& task) {
    auto& main = MainExecutor::shared();
    main.runUntilIdle();
    while (!task.isFinished()) main.advance(nvk::Duration::seconds(1));
}

template <class Operation>
void run(Operation operation) {
    nvk::Task<void> task(nvk::TaskOptions{.executor = MainExecutor::shared()}, std::move(operation));
    drive(task);
}

void BM_RefreshAndTenUpdatesCacheWrites(benchmark::State& state) {
    MainExecutor::shared().useVirtualClock();
    static std::atomic<int> counter{0};
    const auto store = nvk::UserDefaults::make("account-settings-bench-" + std::to_string(++counter), std::nullopt);
    const auto api = std::make_shared<nvk::account_settings_fakes::FakeSettingsAPI>();
    api->seconds = 0;
    nvk::AccountSettingsResponse loaded;
    loaded.settings.trainingAllowed = false;
    loaded.settings.birthday = "2000-01-02";
    std::int64_t writes = 0;
    std::int64_t changes = 0;
    std::int64_t restored = 0;
    auto observation = store->observe("lastAccountSettingsResponse.2:u1_w1", [&writes] { ++writes; });
    for (auto _ : state) {
        // A restored response is written back once at construction; the
        // round counts after it.
        const std::int64_t beforeConstruction = writes;
        const auto service = AccountSettingsService::make({nvk::Tagged<nvk::UserIDTag>("u1"),
                                                           nvk::Tagged<nvk::WorkspaceIDTag>("w1")},
                                                          {.api = [api] { return api; }, .store = store});
        restored += writes - beforeConstruction;
        auto counting = nvk::sink(service->accountSettingsStatusPublisher(),
                                  [&changes](const AccountSettingsService::Status&) { ++changes; });
        --changes;  // the value on subscription
        api->settingsAnswers = {loaded};
        run([service] { return service->refreshAccountSettings(); });
        for (int i = 0; i < 10; ++i) {
            run([service, i] { return service->setAccountSetting(nvk::account_settings::trainingAllowed, i % 2 == 0); });
        }
        api->calls.clear();
    }
    state.counters["cache_writes_per_round"] =
        benchmark::Counter(static_cast<double>(writes - restored), benchmark::Counter::kAvgIterations);
    state.counters["status_changes_per_round"] =
        benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kAvgIterations);
    MainExecutor::shared().useRealClock();
}
BENCHMARK(BM_RefreshAndTenUpdatesCacheWrites)->Unit(benchmark::kMicrosecond);

}  // namespace
