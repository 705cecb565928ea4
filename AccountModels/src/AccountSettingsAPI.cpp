/*
 * Builds and sends the requests that read and change account settings. A call first makes its
 * request options, then a URL under the backend root with its parameters in the query, and then
 * awaits a get, patch or post on the shared API object. The engagement settings and the map of
 * efforts by lane travel as the request body instead. The coroutines take the API pointer and
 * their arguments by value, so these stay alive in the coroutine frame while a request is
 * suspended.
 */
#include "nvk/AccountSettingsAPI.h"

#include "nvk/APICoding.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/EmptyValueCoding.h"
#include "nvk/Error.h"
#include "nvk/URLComponents.h"

#include <utility>
#include <vector>

namespace nvk {

namespace {

// Callers pass string literals as the function name, so the pointer stays valid however long the
// options are kept.
BaseAPI::RequestOptions settingsOptions(const char* function) {
    BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::standard};
    options.location = SourceLocation{"AccountModels/AccountSettingsAPI", 0, function};
    return options;
}

// Without query items the URL is returned as joined, so a plain path such as settings/user does
// not pass through URLComponents at all.
URL settingsURL(const API& api, std::string_view path, std::vector<URLQueryItem> query = {}) {
    const URL url = api.backendRoot().appendingPathComponent(path);
    if (query.empty()) return url;
    URLComponents components(url);
    components.setQueryItems(std::move(query));
    return *components.url();
}

}  // namespace

// Any std::exception from encoding becomes an empty string, so the caller gets a value, not a
// throw. An exception of another type still passes through.
std::string accountSettingValue(const KavelEngagementSettings& value) {
    // The encoder refuses text that is not UTF-8 by throwing.
    try {
        return APICoding::encoder().encode(value);
    } catch (const std::exception&) {
        return {};
    }
}

void detail::raiseSettingValueNotUpdated() { raise(AccountSettingsAPIError{}); }

// Named, not braced temporaries of the awaited calls (see DeviceCheckAPI.cpp).
Async<AccountSettingsResponse::Settings> detail::patchAccountSetting(std::shared_ptr<API> api, std::string apiName,
                                                                     std::string value) {
    auto options = settingsOptions("setAccountSetting(_:value:)");
    // Both strings are moved into the query items, so neither may be used after this statement.
    URL url = settingsURL(*api, "settings/account_user_setting",
                          {URLQueryItem{"feature", std::move(apiName)}, URLQueryItem{"value", std::move(value)}});
    co_return co_await api->patch<AccountSettingsResponse::Settings>(std::move(url), std::move(options));
}

Async<AccountSettingsResponse> accountSettings(std::shared_ptr<API> api) {
    auto options = settingsOptions("accountSettings()");
    URL url = settingsURL(*api, "settings/user");
    co_return co_await api->get<AccountSettingsResponse>(std::move(url), std::move(options));
}

Async<void> updateKavelEngagementSettings(std::shared_ptr<API> api, KavelEngagementSettings settings) {
    auto options = settingsOptions("updateKavelEngagementSettings(_:)");
    URL url = settingsURL(*api, "settings/kavel_engagement_settings");
    // The settings are sent from the by-value parameter, which outlives the awaited call.
    co_await api->patch<EmptyValue>(settings, std::move(url), std::move(options));
}

Async<void> setAnnouncementSeen(std::shared_ptr<API> api, AccountSettingsResponse::AnnouncementID announcementID) {
    auto options = settingsOptions("setAnnouncementSeen(_:)");
    URL url = settingsURL(*api, "settings/announcement_viewed",
                          {URLQueryItem{"announcement_id", announcementID.rawValue()}});
    const EmptyValue body;
    co_await api->post<EmptyValue>(body, std::move(url), std::move(options));
}

Async<void> updateLastUsedModelSlug(std::shared_ptr<API> api, ModelSlug modelSlug,
                                    std::optional<ThinkingEffortSlug> thinkingEffort) {
    auto options = settingsOptions("updateLastUsedModelSlug(to:thinkingEffort:)");
    std::vector<URLQueryItem> query{URLQueryItem{"model_slug", modelSlug.rawValue()}};
    // The effort is added just when the caller gave one; otherwise the query holds model_slug
    // alone.
    if (thinkingEffort) query.push_back(URLQueryItem{"thinking_effort", thinkingEffort->rawValue()});
    URL url = settingsURL(*api, "settings/user_last_used_model_config", std::move(query));
    co_await api->patch(std::move(url), std::move(options));
}

Async<void> updateDefaultModelConfig(std::shared_ptr<API> api, std::optional<ModelSlug> modelSlug,
                                     std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> thinkingEffortsByLane) {
    // An empty map counts as no map. With no slug and an empty map the function returns without
    // sending a request.
    const bool sendsMap = thinkingEffortsByLane && !thinkingEffortsByLane->empty();
    if (!modelSlug && !sendsMap) co_return;
    auto options = settingsOptions("updateDefaultModelConfig(modelSlug:thinkingEffortsByLane:)");
    std::vector<URLQueryItem> query;
    if (modelSlug) query.push_back(URLQueryItem{"model_slug", modelSlug->rawValue()});
    URL url = settingsURL(*api, "settings/user_default_model_config", std::move(query));
    // The slug goes in the query and the map in the body, so one request can carry both. With a
    // map alone the query is empty and the URL is the bare path.
    if (sendsMap) {
        co_await api->patch<EmptyValue>(*thinkingEffortsByLane, std::move(url), std::move(options));
    } else {
        co_await api->patch(std::move(url), std::move(options));
    }
}

}  // namespace nvk
