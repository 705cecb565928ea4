#pragma once
// The settings service of one person over the fake requests, its cache in
// a suite of its own, on the main executor's virtual clock.

#include "AccountAPITestRig.h"
#include "AccountSettingsFakes.h"
#include "AccountTestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace nvk::account_settings_fakes {

// One person's service over the fake requests, its cache in a suite of its
// own, on the main executor's virtual clock.
struct ServiceRig : account_test_support::MainExecutorSteps {
    ServiceRig() {
        account_api_test::setUpProcess();
        account_test_support::journal();
        (void)account_test_support::takeAccountRecords();
        static std::atomic<int> counter{0};
        store = UserDefaults::make("account-settings-tests-" + std::to_string(++counter), std::nullopt);
    }
    std::shared_ptr<AccountSettingsService> make(const char* user = "u1", const char* workspace = "w1") {
        return AccountSettingsService::make({Tagged<UserIDTag>(user), Tagged<WorkspaceIDTag>(workspace)},
                             {.api = [api = api] { return api; }, .store = store});
    }
    // Runs the operation to its end; "ok" or the error's domain and code.
    std::string run(std::function<Async<void>()> operation) {
        auto task = start<void>(std::move(operation));
        while (!task.isFinished()) advance(1);
        return outcome(task);
    }
    static std::string outcome(const Task<void>& task) {
        if (!task.isFinished()) return "running";
        const auto result = task.detailState()->result();
        if (result.isSuccess()) return "ok";
        return std::string(result.error()->domain()) + " " + std::to_string(result.error()->code());
    }

    std::shared_ptr<FakeSettingsAPI> api = std::make_shared<FakeSettingsAPI>();
    UserDefaultsPtr store;
};

// A request state's case as the tables name it: "initial", "first",
// "reloading", "success", "failure(first)" or "failure(reloading)".
template <class State>
std::string requestCase(const State& state) {
    if (state.isLoading()) return state.isLoadingFirst() ? "first" : "reloading";
    if (state.idleCase()->isInitial()) return "initial";
    if (state.idleCase()->success()) return "success";
    return state.isFirstLoadFailure() ? "failure(first)" : "failure(reloading)";
}

}  // namespace nvk::account_settings_fakes
