/*
 * Checks what the settings service shows while a model configuration is being written. An update
 * lays a pending value over the loaded settings at once, sends the write through the fake API and
 * refreshes the settings if the write succeeds; at the end the pending value is dropped and the
 * settings' own configuration shows again. The tests start an update without waiting for it,
 * compare the pending value, then advance the rig's clock until the task finishes. The recorded
 * calls and log records show which steps ran.
 */
#include "AccountSettingsTestRig.h"
#include "nvk/AccountSettingsService.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_settings_model_config_tests {

using account_settings_fakes::ServiceRig;
using account_test_support::takeAccountRecords;
using LastUsed = AccountSettingsResponse::Settings::LastUsedModelConfig;
using Default = AccountSettingsResponse::Settings::DefaultModelConfig;
using Platform = LastUsed::Platform;
using Efforts = AccountSettingsService::ThinkingEffortsByLane;

// Builds a configuration from flat lists. A platform listed twice in `slugs` keeps its last slug,
// while efforts are grouped by platform and then by slug, so several models of one platform share
// one inner map.
LastUsed lastUsed(std::vector<std::pair<KnownModelPlatform, std::string>> slugs,
                  std::vector<std::tuple<KnownModelPlatform, std::string, std::string>> efforts) {
    LastUsed::Slugs slugMap;
    for (const auto& [platform, slug] : slugs) slugMap.values.insert_or_assign(Platform(platform), ModelSlug(slug));
    LastUsed::ThinkingEfforts effortMap;
    for (const auto& [platform, slug, effort] : efforts) {
        effortMap.values[Platform(platform)].insert_or_assign(ModelSlug(slug), ThinkingEffortSlug(effort));
    }
    return LastUsed(std::move(slugMap), std::move(effortMap));
}

AccountSettingsResponse withConfigs(std::optional<LastUsed> last, std::optional<Default> defaults) {
    AccountSettingsResponse response;
    response.settings.lastUsedModelConfig = std::move(last);
    response.settings.defaultModelConfig = std::move(defaults);
    return response;
}

// Returns a service that has already refreshed with `response`. The call list is cleared
// afterwards, so the calls a test compares later are those of its own update and not the loading
// refresh.
std::shared_ptr<AccountSettingsService> loaded(ServiceRig& rig, const AccountSettingsResponse& response) {
    const auto service = rig.make();
    rig.api->settingsAnswers = {response};
    EXPECT_EQ(rig.run([service] { return service->refreshAccountSettings(); }), "ok");
    rig.api->calls.clear();
    return service;
}

TEST(AccountSettingsModelConfigTests, TheLastUsedModelIsPendingUntilTheRefreshAfterItsRequest) {
    using P = KnownModelPlatform;
    // The effort "high" is recorded for m-new although m-old is the current model. That lets one
    // row replace it with "low" and another show that it stays when no effort is given. The web
    // model must come through unchanged in every row.
    const auto before = lastUsed({{P::web, "w-model"}, {P::macosApp, "m-old"}}, {{P::macosApp, "m-new", "high"}});
    struct Row {
        const char* name;
        std::optional<std::string> effort;
        ErrorPtr error;
        LastUsed pending;
        std::vector<std::string> calls;
        std::vector<std::string> logs;
    };
    const Row rows[] = {
        {"with an effort", "low", nullptr,
         lastUsed({{P::web, "w-model"}, {P::macosApp, "m-new"}}, {{P::macosApp, "m-new", "low"}}),
         {"lastUsed m-new low", "accountSettings"}, {}},
        {"without an effort the recorded one stays", std::nullopt, nullptr,
         lastUsed({{P::web, "w-model"}, {P::macosApp, "m-new"}}, {{P::macosApp, "m-new", "high"}}),
         {"lastUsed m-new -", "accountSettings"}, {}},
        {"failing", std::nullopt, std::make_shared<URLError>(URLError::Code::timedOut),
         lastUsed({{P::web, "w-model"}, {P::macosApp, "m-new"}}, {{P::macosApp, "m-new", "high"}}),
         {"lastUsed m-new -"},
         {"error:Failed to update last used model config (slug: m-new, thinking effort: nil)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        const auto service = loaded(rig, withConfigs(before, std::nullopt));
        // A null error is still an entry of the script: the fake takes it and lets the write
        // succeed.
        rig.api->writeErrors = {row.error};
        rig.api->settingsAnswers = {std::nullopt};  // the refresh after the update fails
        const std::optional<ThinkingEffortSlug> effort =
            row.effort ? std::optional<ThinkingEffortSlug>(*row.effort) : std::nullopt;
        auto task = rig.start<void>([service, effort] { return service->updateLastUsedModelSlug(ModelSlug("m-new"), effort); });
        // Compared before the clock moves, so the pending value has to be in place before the
        // write is answered.
        EXPECT_EQ(service->pendingLastUsedModelConfig(), row.pending);
        EXPECT_EQ(service->currentLastUsedModelConfig(), row.pending);
        rig.advance(1);
        // An answer takes one second, so the write has just ended. After a success the refresh is
        // now waiting and the pending value is still held; after a failure no refresh follows and
        // the value is already gone.
        EXPECT_EQ(service->pendingLastUsedModelConfig().has_value(), !row.error);
        while (!task.isFinished()) rig.advance(1);
        // The failing row ends in "ok" too: this update logs a write error and keeps it from the
        // caller, unlike the default slug's update in the last test.
        EXPECT_EQ(ServiceRig::outcome(task), "ok");
        // Dropped after the refresh, also a failed one: the settings' own
        // configuration shows again.
        EXPECT_FALSE(service->pendingLastUsedModelConfig());
        EXPECT_EQ(service->currentLastUsedModelConfig(), before);
        EXPECT_EQ(rig.api->calls, row.calls);
        auto logs = takeAccountRecords();
        // When the write succeeds, the scripted refresh failure leaves one record. It is checked
        // and cleared here so that the comparison below covers just the records of the write
        // itself, for all rows alike.
        if (!row.error) {
            ASSERT_EQ(logs.size(), 1U);
            EXPECT_EQ(logs[0], "error:Failed to fetch account settings");
            logs.clear();
        }
        EXPECT_EQ(logs, row.logs);
    }
}

TEST(AccountSettingsModelConfigTests, DefaultConfigurationsMergeIntoThePendingValue) {
    const Default before(ModelSlug("base"), {{ModelLane("auto"), ThinkingEffortSlug("low")},
                                             {ModelLane("thinking"), ThinkingEffortSlug("high")}});
    struct Row {
        const char* name;
        bool loadedBefore;
        std::optional<std::string> slug;
        std::optional<Efforts> efforts;
        std::optional<Default> pending;
        std::vector<std::string> calls;
    };
    // In the first row the pending value keeps "base" and auto=low and changes only thinking from
    // high to max, while the request names just the changed lane. With no settings loaded, the
    // given lane is the whole pending value. An empty map without a slug changes nothing, so there
    // is neither a pending value nor a request.
    const Row rows[] = {
        {"one lane over two", true, std::nullopt, Efforts{{ModelLane("thinking"), ThinkingEffortSlug("max")}},
         Default(ModelSlug("base"), {{ModelLane("auto"), ThinkingEffortSlug("low")},
                                     {ModelLane("thinking"), ThinkingEffortSlug("max")}}),
         {"default - thinking=max", "accountSettings"}},
        {"one lane before any settings", false, std::nullopt, Efforts{{ModelLane("thinking"), ThinkingEffortSlug("max")}},
         Default(std::nullopt, {{ModelLane("thinking"), ThinkingEffortSlug("max")}}),
         {"default - thinking=max", "accountSettings"}},
        {"a slug", true, "next", std::nullopt, Default(ModelSlug("next"), before.thinkingEffort()),
         {"default next", "accountSettings"}},
        {"nothing", true, std::nullopt, Efforts{}, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        // The refresh that follows the write finds an empty script and gets the empty response, so
        // it succeeds without an answer being set here.
        const auto service = row.loadedBefore ? loaded(rig, withConfigs(std::nullopt, before)) : rig.make();
        const std::optional<ModelSlug> slug = row.slug ? std::optional<ModelSlug>(*row.slug) : std::nullopt;
        auto task = rig.start<void>(
            [service, slug, efforts = row.efforts] { return service->updateDefaultModelConfig(slug, efforts); });
        EXPECT_EQ(service->pendingDefaultModelConfig(), row.pending);
        while (!task.isFinished()) rig.advance(1);
        EXPECT_EQ(ServiceRig::outcome(task), "ok");
        EXPECT_FALSE(service->pendingDefaultModelConfig());
        EXPECT_EQ(rig.api->calls, row.calls);
    }
}

TEST(AccountSettingsModelConfigTests, AFailingDefaultSlugReachesTheCallerWithoutARefresh) {
    ServiceRig rig;
    const auto service = loaded(rig, withConfigs(std::nullopt, Default(ModelSlug("base"))));
    rig.api->writeErrors = {std::make_shared<URLError>(URLError::Code::timedOut)};
    auto task = rig.start<void>([service] { return service->updateDefaultModelSlug(ModelSlug("next")); });
    // The pending "next" hides the loaded "base" until the write fails. The failure drops it
    // without touching the settings, so "base" shows again below.
    EXPECT_EQ(service->currentDefaultModelConfig(), Default(ModelSlug("next")));
    while (!task.isFinished()) rig.advance(1);
    EXPECT_EQ(ServiceRig::outcome(task), "NSURLErrorDomain -1001");
    EXPECT_FALSE(service->pendingDefaultModelConfig());
    EXPECT_EQ(service->currentDefaultModelConfig(), Default(ModelSlug("base")));
    EXPECT_EQ(rig.api->calls, std::vector<std::string>{"default next"});
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{
                                        "error:Failed to update default model config (slug: next, thinking efforts: nil)"});
}

}  // namespace account_settings_model_config_tests
}  // namespace nvk
