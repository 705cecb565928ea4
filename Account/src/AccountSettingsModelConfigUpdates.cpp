/*
 * Sends changes to the last used and default model configuration. Each change is one operation on
 * the request queue: it merges the change into the fetched settings, keeps the result as a pending
 * value that the current...ModelConfig getters prefer, and then calls the API. A failure drops the
 * pending value inside the operation; a success refreshes the settings first and drops it
 * afterwards. A failed last used update is logged and swallowed, while a failed default update is
 * logged and thrown to the caller.
 */
#include "nvk/AccountLog.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/MainExecutor.h"

namespace nvk {

namespace {

LogCallSite modelConfigSite(const char* function) {
    return LogCallSite("Account/AccountSettingsService", 0, function);
}

std::string thinkingEffortsText(const std::optional<AccountSettingsService::ThinkingEffortsByLane>& efforts) {
    // Absent efforts give "nil" and an empty map gives an empty text, so the two stay distinct in
    // the log.
    if (!efforts) return "nil";
    std::string text;
    for (const auto& [lane, effort] : *efforts) {
        if (!text.empty()) text += ",";
        text += lane.rawValue() + "=" + effort.rawValue();
    }
    return text;
}

}  // namespace

Async<void> AccountSettingsService::updateLastUsedModelSlug(ModelSlug slug,
                                                            std::optional<ThinkingEffortSlug> thinkingEffort) {
    // The hop comes first so that the queue and the pending value are touched on the main
    // executor.
    co_await MainExecutor::shared().hop();
    // The weak pointer keeps a queued operation from extending the service's life; the arguments
    // are copied because the operation runs later.
    std::function<Async<bool>()> operation = [weak = weak_from_this(), slug, thinkingEffort]() -> Async<bool> {
        using Platform = LastUsedModelConfig::Platform;
        std::shared_ptr<AccountSettingsServiceAPI> api;
        {
            // The strong reference ends with this block, so only the API object is held while the
            // request is under way.
            const auto self = weak.lock();
            if (!self) co_return false;
            api = self->api();
            // The base is the settings' configuration, not an earlier pending one.
            LastUsedModelConfig::Slugs slugs;
            LastUsedModelConfig::ThinkingEfforts efforts;
            if (auto value = self->accountSettingsStatus().value(); value && value->settings.lastUsedModelConfig) {
                slugs = value->settings.lastUsedModelConfig->slugs();
                if (const auto& recorded = value->settings.lastUsedModelConfig->thinkingEfforts()) efforts = *recorded;
            }
            const Platform platform(LastUsedModelConfig::currentPlatform);
            slugs.values.insert_or_assign(platform, slug);
            // Just this platform's entry for this model changes: with a recorded effort for model
            // A, an update for model B keeps both. Without a given effort, the one recorded for
            // the model stays.
            if (thinkingEffort) efforts.values[platform].insert_or_assign(slug, *thinkingEffort);
            self->pendingLastUsedModelConfig_.emplace(std::move(slugs), std::move(efforts));
        }
        ErrorPtr error;
        try {
            co_await api->updateLastUsedModelSlug(slug, thinkingEffort);
        } catch (...) {
            error = toError(std::current_exception());
        }
        if (!error) co_return true;
        // The service may have gone during the request, so the pointer is locked again.
        if (const auto self = weak.lock()) self->pendingLastUsedModelConfig_.reset();
        accountLog().error("Failed to update last used model config (slug: " + slug.rawValue() +
                               ", thinking effort: " + (thinkingEffort ? thinkingEffort->rawValue() : "nil") + ")",
                           {.error = error}, modelConfigSite("updateLastUsedModelSlug(to:thinkingEffort:)"));
        co_return false;
    };
    const auto queued = requestQueue_.add<bool>(std::move(operation));
    const bool sent = co_await queued.value();
    // A failed request needs no refresh, and the operation has already dropped the pending value.
    if (!sent) co_return;
    co_await refreshAccountSettings();
    // Dropped after the refresh, so readers do not fall back to the old settings in between. A
    // failed fetch is recorded in the status and not thrown, so this line is reached then too.
    pendingLastUsedModelConfig_.reset();
}

Async<void> AccountSettingsService::updateDefaultModelConfig(std::optional<ModelSlug> slug,
                                                             std::optional<ThinkingEffortsByLane> thinkingEfforts) {
    co_await MainExecutor::shared().hop();
    // With neither a model nor any effort there is nothing to change, so no request is queued.
    if (!slug && (!thinkingEfforts || thinkingEfforts->empty())) co_return;
    std::function<Async<void>()> operation = [weak = weak_from_this(), slug, thinkingEfforts]() -> Async<void> {
        std::shared_ptr<AccountSettingsServiceAPI> api;
        {
            const auto self = weak.lock();
            if (!self) co_return;
            api = self->api();
            std::optional<ModelSlug> currentSlug;
            ThinkingEffortsByLane efforts;
            if (auto value = self->accountSettingsStatus().value(); value && value->settings.defaultModelConfig) {
                currentSlug = value->settings.defaultModelConfig->defaultModelSlug();
                efforts = value->settings.defaultModelConfig->thinkingEffort();
            }
            if (thinkingEfforts) {
                // Lanes the caller does not name keep their effort: current {a: x, b: y} with a
                // given {b: z} becomes {a: x, b: z}.
                for (const auto& [lane, effort] : *thinkingEfforts) efforts.insert_or_assign(lane, effort);
            }
            // Without a given model the pending value keeps the current one, so changing efforts
            // alone does not make the default model look unset.
            self->pendingDefaultModelConfig_.emplace(slug ? slug : currentSlug, std::move(efforts));
        }
        ErrorPtr error;
        try {
            // The request carries what the caller gave, not the merged value.
            co_await api->updateDefaultModelConfig(slug, thinkingEfforts);
        } catch (...) {
            error = toError(std::current_exception());
        }
        if (!error) co_return;
        if (const auto self = weak.lock()) self->pendingDefaultModelConfig_.reset();
        accountLog().error("Failed to update default model config (slug: " + (slug ? slug->rawValue() : "nil") +
                               ", thinking efforts: " + thinkingEffortsText(thinkingEfforts) + ")",
                           {.error = error}, modelConfigSite("updateDefaultModelConfig(to:thinkingEfforts:)"));
        // The error travels through the queue to the caller's wait below, which skips the refresh
        // and the final reset; the pending value was already cleared above.
        error->raise();
    };
    const auto queued = requestQueue_.add<void>(std::move(operation));
    co_await queued.value();
    co_await refreshAccountSettings();
    pendingDefaultModelConfig_.reset();
}

Async<void> AccountSettingsService::updateDefaultModelSlug(ModelSlug slug) {
    // An absent efforts argument leaves the current efforts in the merged value.
    return updateDefaultModelConfig(std::move(slug), std::nullopt);
}

Async<void> AccountSettingsService::updateDefaultThinkingEfforts(ThinkingEffortsByLane thinkingEfforts) {
    // An empty map ends in the early return above, without a request.
    return updateDefaultModelConfig(std::nullopt, std::move(thinkingEfforts));
}

}  // namespace nvk
