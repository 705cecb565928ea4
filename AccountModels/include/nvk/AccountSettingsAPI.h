#pragma once
// The account-settings endpoints of the workspace client, and the settings
// that can be written one at a time.
//
// A declared setting pairs the server's name of a setting (sent as the
// "feature" query parameter) with the member of
// AccountSettingsResponse::Settings that holds its value; two declarations
// are equal when both the name and the member are. A value is sent as its
// `accountSettingValue` text: "true"/"false", the string itself, a
// resilient enumeration's raw value (known or not), or engagement
// settings as the API encoder's JSON (the empty string when that fails).
//
// The operations: no extra headers, no one-time token, retry policy
// standard, the request layer's 60 s; query parameters in the order given
// and encoded by URLComponents' rules; bodies by the API encoder. Every
// error of the request layer reaches the caller unchanged.

#include "nvk/AccountSettingsResponse.h"
#include "nvk/Async.h"
#include "nvk/KavelEngagementSettings.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Tagged.h"

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nvk {

class API;

inline std::string accountSettingValue(bool value) { return value ? "true" : "false"; }
inline std::string accountSettingValue(const std::string& value) { return value; }
template <class E>
std::string accountSettingValue(const ResilientCodableEnum<E>& value) {
    return value.rawValue();
}
std::string accountSettingValue(const KavelEngagementSettings& value);

template <class T>
concept AccountSettingValue = std::equality_comparable<T> && requires(const T& value) {
    { accountSettingValue(value) } -> std::convertible_to<std::string>;
};

namespace detail {
template <class MemberPointer>
std::size_t hashAccountSettingMember(MemberPointer member) {
    // A data-member pointer is an offset in this ABI.
    static_assert(sizeof(MemberPointer) == sizeof(std::ptrdiff_t));
    return std::hash<std::ptrdiff_t>{}(std::bit_cast<std::ptrdiff_t>(member));
}
}  // namespace detail

template <AccountSettingValue Value>
struct AccountSetting {
    using Name = Tagged<AccountSettingsResponse>;
    using Member = std::optional<Value> AccountSettingsResponse::Settings::*;

    Name apiName;
    Member responseSettingsKeyPath;

    friend bool operator==(const AccountSetting&, const AccountSetting&) = default;
    std::size_t hashValue() const {
        std::size_t seed = std::hash<std::string>{}(apiName.rawValue());
        return seed ^ (detail::hashAccountSettingMember(responseSettingsKeyPath) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                       (seed >> 2));
    }
};

template <AccountSettingValue Value>
struct AccountBetaSetting {
    using Name = Tagged<AccountSettingsResponse::BetaSettings>;
    using Member = std::optional<Value> AccountSettingsResponse::BetaSettings::*;

    Name apiName;
    Member responseBetaSettingsKeyPath;

    friend bool operator==(const AccountBetaSetting&, const AccountBetaSetting&) = default;
    std::size_t hashValue() const {
        std::size_t seed = std::hash<std::string>{}(apiName.rawValue());
        return seed ^ (detail::hashAccountSettingMember(responseBetaSettingsKeyPath) + 0x9e3779b97f4a7c15ULL +
                       (seed << 6) + (seed >> 2));
    }
};

// The member a declared setting designates, to read or write.
template <class Value>
std::optional<Value>& field(AccountSettingsResponse::Settings& settings, const AccountSetting<Value>& setting) {
    return settings.*setting.responseSettingsKeyPath;
}
template <class Value>
const std::optional<Value>& field(const AccountSettingsResponse::Settings& settings,
                                  const AccountSetting<Value>& setting) {
    return settings.*setting.responseSettingsKeyPath;
}
template <class Value>
std::optional<Value>& field(AccountSettingsResponse::BetaSettings& settings, const AccountBetaSetting<Value>& setting) {
    return settings.*setting.responseBetaSettingsKeyPath;
}
template <class Value>
const std::optional<Value>& field(const AccountSettingsResponse::BetaSettings& settings,
                                  const AccountBetaSetting<Value>& setting) {
    return settings.*setting.responseBetaSettingsKeyPath;
}

// The declared settings; each name is the snake-case form of its member's.
namespace account_settings {
using Settings = AccountSettingsResponse::Settings;
#define NVK_ACCOUNT_SETTING(type, member, name) \
    inline const AccountSetting<type> member{AccountSetting<type>::Name(name), &Settings::member};
NVK_ACCOUNT_SETTING(bool, torvanel, "torvanel")
NVK_ACCOUNT_SETTING(bool, quellbarn, "quellbarn")
NVK_ACCOUNT_SETTING(bool, tarnikVoss, "tarnik_voss")
NVK_ACCOUNT_SETTING(bool, trainingAllowed, "training_allowed")
NVK_ACCOUNT_SETTING(bool, voiceTrainingAllowed, "voice_training_allowed")
NVK_ACCOUNT_SETTING(bool, videoTrainingAllowed, "video_training_allowed")
NVK_ACCOUNT_SETTING(std::string, birthday, "birthday")
NVK_ACCOUNT_SETTING(std::string, voiceName, "voice_name")
NVK_ACCOUNT_SETTING(bool, voiceBackgroundEnabled, "voice_background_enabled")
NVK_ACCOUNT_SETTING(std::string, voiceMainLanguage, "voice_main_language")
NVK_ACCOUNT_SETTING(std::string, chatTheme, "chat_theme")
NVK_ACCOUNT_SETTING(bool, showLegacyModels, "show_legacy_models")
NVK_ACCOUNT_SETTING(bool, h17180rGmail, "h17180r_gmail")
NVK_ACCOUNT_SETTING(bool, h17180rGoogleCalendar, "h17180r_google_calendar")
NVK_ACCOUNT_SETTING(std::string, kaur1br5RateLimitBoostExpiryDate, "kaur1br5_rate_limit_boost_expiry_date")
NVK_ACCOUNT_SETTING(KavelEngagementSettings, kavelEngagementSettings, "kavel_engagement_settings")
NVK_ACCOUNT_SETTING(bool, kaur1br5ShareUsageLogsAllowed, "kaur1br5_share_usage_logs_allowed")
NVK_ACCOUNT_SETTING(bool, quambTrainingAllowed, "quamb_training_allowed")
NVK_ACCOUNT_SETTING(bool, kavelAdultSearchAllowed, "kavel_adult_search_allowed")
NVK_ACCOUNT_SETTING(bool, quambInChatAllowed, "quamb_in_chat_allowed")
NVK_ACCOUNT_SETTING(bool, preciseLocationEnabledForDevice, "precise_location_enabled_for_device")
NVK_ACCOUNT_SETTING(bool, preciseLocationEligible, "precise_location_eligible")
NVK_ACCOUNT_SETTING(bool, tesselPersonalizationEnabled, "tessel_personalization_enabled")
NVK_ACCOUNT_SETTING(bool, tesselHistoryEnabled, "tessel_history_enabled")
NVK_ACCOUNT_SETTING(bool, lurvetModeEnabled, "lurvet_mode_enabled")
NVK_ACCOUNT_SETTING(bool, freeAdsOptOut, "free_ads_opt_out")
#undef NVK_ACCOUNT_SETTING

// Calls visit with each declared setting, in declaration order.
template <class Visit>
void forEach(Visit&& visit) {
    visit(torvanel); visit(quellbarn); visit(tarnikVoss); visit(trainingAllowed); visit(voiceTrainingAllowed);
    visit(videoTrainingAllowed); visit(birthday); visit(voiceName); visit(voiceBackgroundEnabled);
    visit(voiceMainLanguage); visit(chatTheme); visit(showLegacyModels); visit(h17180rGmail);
    visit(h17180rGoogleCalendar); visit(kaur1br5RateLimitBoostExpiryDate); visit(kavelEngagementSettings);
    visit(kaur1br5ShareUsageLogsAllowed); visit(quambTrainingAllowed); visit(kavelAdultSearchAllowed);
    visit(quambInChatAllowed); visit(preciseLocationEnabledForDevice); visit(preciseLocationEligible);
    visit(tesselPersonalizationEnabled); visit(tesselHistoryEnabled); visit(lurvetModeEnabled); visit(freeAdsOptOut);
}
}  // namespace account_settings

// The declared beta settings, for reading; "project_share" is the one name
// that is not its member's snake-case form.
namespace account_beta_settings {
using BetaSettings = AccountSettingsResponse::BetaSettings;
#define NVK_ACCOUNT_BETA_SETTING(member, name) \
    inline const AccountBetaSetting<bool> member{AccountBetaSetting<bool>::Name(name), &BetaSettings::member};
NVK_ACCOUNT_BETA_SETTING(skebAccess, "skeb_access")
NVK_ACCOUNT_BETA_SETTING(projectSharing, "project_share")
NVK_ACCOUNT_BETA_SETTING(drell, "drell")
NVK_ACCOUNT_BETA_SETTING(agentMode, "agent_mode")
NVK_ACCOUNT_BETA_SETTING(quambInChatAllowed, "quamb_in_chat_allowed")
#undef NVK_ACCOUNT_BETA_SETTING

template <class Visit>
void forEach(Visit&& visit) {
    visit(skebAccess); visit(projectSharing); visit(drell); visit(agentMode); visit(quambInChatAllowed);
}
}  // namespace account_beta_settings

// A write the server did not apply: its answer did not hold the value sent.
struct AccountSettingsAPIError {
    enum class Code { settingValueNotUpdated };
    static constexpr std::string_view errorDomain = "AccountModels.API.AccountSettingsAPIError";
    Code code = Code::settingValueNotUpdated;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    std::string errorDescription() const { return {}; }
    friend bool operator==(const AccountSettingsAPIError&, const AccountSettingsAPIError&) = default;
};

namespace detail {
// PATCH "settings/account_user_setting?feature=..&value=..", the answer
// decoded as the bare settings object.
Async<AccountSettingsResponse::Settings> patchAccountSetting(std::shared_ptr<API> api, std::string apiName,
                                                             std::string value);
[[noreturn]] void raiseSettingValueNotUpdated();

template <class Value>
Async<void> setAccountSetting(std::shared_ptr<API> api, AccountSetting<Value> setting, Value value) {
    std::string text = accountSettingValue(value);
    const auto echoed = co_await patchAccountSetting(std::move(api), setting.apiName.rawValue(), std::move(text));
    const auto& stored = field(echoed, setting);
    if (!stored || !(*stored == value)) raiseSettingValueNotUpdated();
}
}  // namespace detail

// GET "settings/user".
Async<AccountSettingsResponse> accountSettings(std::shared_ptr<API> api);

// Sends one setting and checks that the answer holds exactly that value
// (settingValueNotUpdated otherwise; the request has been made by then).
template <class Value>
Async<void> setAccountSetting(std::shared_ptr<API> api, const AccountSetting<Value>& setting, Value value) {
    return detail::setAccountSetting<Value>(std::move(api), setting, std::move(value));
}

// PATCH "settings/kavel_engagement_settings" with the present members.
Async<void> updateKavelEngagementSettings(std::shared_ptr<API> api, KavelEngagementSettings settings);

// POST "settings/announcement_viewed?announcement_id=.." with {}; the
// answer must be JSON.
Async<void> setAnnouncementSeen(std::shared_ptr<API> api, AccountSettingsResponse::AnnouncementID announcementID);

// PATCH "settings/user_last_used_model_config?model_slug=..[&thinking_effort=..]";
// the answer is not read.
Async<void> updateLastUsedModelSlug(std::shared_ptr<API> api, ModelSlug modelSlug,
                                    std::optional<ThinkingEffortSlug> thinkingEffort = std::nullopt);

// PATCH "settings/user_default_model_config": "model_slug" in the query
// when given, the lane map as the JSON body when given and not empty (its
// lanes pass the encoder's key conversion); with neither, no request.
Async<void> updateDefaultModelConfig(
    std::shared_ptr<API> api, std::optional<ModelSlug> modelSlug,
    std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> thinkingEffortsByLane = std::nullopt);

}  // namespace nvk

template <class Value>
struct std::hash<nvk::AccountSetting<Value>> {
    std::size_t operator()(const nvk::AccountSetting<Value>& value) const { return value.hashValue(); }
};
template <class Value>
struct std::hash<nvk::AccountBetaSetting<Value>> {
    std::size_t operator()(const nvk::AccountBetaSetting<Value>& value) const { return value.hashValue(); }
};
