#pragma once
// A fake of the settings service's requests for the tests and the
// benchmark: every call is recorded, waits its seconds on the main
// executor's clock and answers from a script.

#include "nvk/AccountSettingsService.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk::account_settings_fakes {

class FakeSettingsAPI final : public AccountSettingsServiceAPI {
public:
    // How long each answer takes on the main executor's clock.
    double seconds = 1;
    // "accountSettings", "patch training_allowed=true", "engagement",
    // "dataUsage", "lastUsed gpt-x effort", "default slug lane=effort".
    std::vector<std::string> calls;
    // The next answers of "settings/user"; none fails (`failure`); an empty script answers the empty response.
    std::deque<std::optional<AccountSettingsResponse>> settingsAnswers;
    // The next outcomes of writes (settings, engagement, model
    // configurations); null succeeds; an empty script succeeds.
    std::deque<ErrorPtr> writeErrors;
    // The next answers of the data-usage request; none fails.
    std::deque<std::optional<DataUsageForTrainingResponse>> permissionAnswers;
    // What a failing read (settings or data usage) throws.
    ErrorPtr failure = std::make_shared<URLError>(URLError::Code::badServerResponse);
    // Replaces the echo of a setting write (the value sent, by default).
    std::optional<AccountSettingsResponse::Settings> echo;

    Async<AccountSettingsResponse> accountSettings() override {
        co_await answer("accountSettings");
        std::optional<AccountSettingsResponse> next = AccountSettingsResponse();
        if (!settingsAnswers.empty()) {
            next = settingsAnswers.front();
            settingsAnswers.pop_front();
        }
        if (!next) failure->raise();
        co_return *next;
    }
    Async<AccountSettingsResponse::Settings> patchAccountSetting(std::string apiName, std::string value) override {
        std::string call = "patch " + apiName + "=" + value;
        co_await answer(std::move(call));
        throwScriptedWriteError();
        if (echo) co_return *echo;
        AccountSettingsResponse::Settings settings;
        account_settings::forEach([&](const auto& setting) {
            if (setting.apiName.rawValue() != apiName) return;
            using Value = typename std::remove_cvref_t<decltype(field(settings, setting))>::value_type;
            if constexpr (std::same_as<Value, bool>) field(settings, setting) = value == "true";
            if constexpr (std::same_as<Value, std::string>) field(settings, setting) = value;
        });
        co_return settings;
    }
    Async<void> updateKavelEngagementSettings(KavelEngagementSettings) override {
        co_await answer("engagement");
        throwScriptedWriteError();
    }
    Async<DataUsageForTrainingResponse> dataUsageForTraining() override {
        co_await answer("dataUsage");
        std::optional<DataUsageForTrainingResponse> next = DataUsageForTrainingResponse();
        if (!permissionAnswers.empty()) {
            next = permissionAnswers.front();
            permissionAnswers.pop_front();
        }
        if (!next) failure->raise();
        co_return *next;
    }
    Async<void> updateLastUsedModelSlug(ModelSlug modelSlug, std::optional<ThinkingEffortSlug> effort) override {
        std::string call = "lastUsed " + modelSlug.rawValue() + " " + (effort ? effort->rawValue() : "-");
        co_await answer(std::move(call));
        throwScriptedWriteError();
    }
    Async<void> updateDefaultModelConfig(
        std::optional<ModelSlug> modelSlug,
        std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> efforts) override {
        std::string lanes;
        if (efforts) {
            for (const auto& [lane, effort] : *efforts) lanes += " " + lane.rawValue() + "=" + effort.rawValue();
        }
        std::string call = "default " + (modelSlug ? modelSlug->rawValue() : "-") + lanes;
        co_await answer(std::move(call));
        throwScriptedWriteError();
    }

private:
    // Callers name the call text before awaiting: GCC 12 destroys
    // temporaries of a co_await operand twice.
    Async<void> answer(std::string call) {
        co_await MainExecutor::shared().hop();
        calls.push_back(std::move(call));
        co_await nvk::sleep(Duration::seconds(seconds));
    }
    void throwScriptedWriteError() {
        if (writeErrors.empty()) return;
        const ErrorPtr error = writeErrors.front();
        writeErrors.pop_front();
        if (error) error->raise();
    }
};

}  // namespace nvk::account_settings_fakes
