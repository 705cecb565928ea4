/*
 * Holds one account's settings as a general status, a map of per-setting statuses and stored
 * copies in user defaults. make builds the service and restores the stored copies, so cached
 * values are there before a fetch. A refresh runs on the request queue: it marks the status as
 * loading, fetches, and records the response or the error; a response also updates the map. Status
 * changes go through setAccountSettingsStatus, which publishes first and then stores the response.
 */
#include "nvk/AccountSettingsService.h"

#include "nvk/AccountDataProvider.h"
#include "nvk/AccountEndpoints.h"
#include "nvk/AccountLog.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/CombineLatestMany.h"
#include "nvk/Just.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/StringHelpers.h"

namespace nvk {

namespace {

LogCallSite serviceSite(const char* function) { return LogCallSite("Account/AccountSettingsService", 0, function); }

// These names are part of the stored keys, so changing one would leave existing cached responses
// unread.
constexpr const char* kSettingsResponseBaseKey = "lastAccountSettingsResponse";
constexpr const char* kDataUsageResponseBaseKey = "cachedDataUsageForTrainingResponse";

// The user ID joins the base key so that two people who are members of
// the same workspace keep separate entries: "." and the ID with its length
// ("lastAccountSettingsResponse.5:ann_x", then "_" and the workspace ID),
// so no two accounts share a key whatever their IDs hold, and none of
// these keys is one of the earlier form (below).
std::string personalBaseKey(const char* base, const Tagged<UserIDTag>& userID) {
    return std::string(base) + "." + lengthPrefixed(userID.rawValue());
}

// The earlier keys, "<base>_<user ID>_<workspace ID>", were shared by
// accounts whose IDs join alike (user "ann_x" in "ws", user "ann" in
// "x_ws"): never read, and this account's are removed, as they may hold
// its settings or another person's.
void removeAmbiguousEntries(UserDefaults& store, const UserWorkspaceID& account) {
    for (const char* base : {kSettingsResponseBaseKey, kDataUsageResponseBaseKey}) {
        const std::string key =
            accountScopedKey(std::string(base) + "_" + account.userID.rawValue(), account.workspaceID.rawValue());
        if (store.object(key)) store.removeObject(key);
    }
}

}  // namespace

// ---- Requests ---------------------------------------------------------------

WorkspaceAccountSettingsServiceAPI::WorkspaceAccountSettingsServiceAPI(std::shared_ptr<API> client)
    : client_(client), accountAPI_(std::make_shared<WorkspaceAccountAPI>(std::move(client))) {}

Async<AccountSettingsResponse> WorkspaceAccountSettingsServiceAPI::accountSettings() {
    // The nvk:: qualifier is needed: inside the class the plain name would find this member and
    // not the free function.
    return nvk::accountSettings(client_);
}
// The result is the settings object alone, so it cannot stand in for a whole
// AccountSettingsResponse, which also has the beta settings.
Async<AccountSettingsResponse::Settings> WorkspaceAccountSettingsServiceAPI::patchAccountSetting(std::string apiName,
                                                                                                std::string value) {
    return detail::patchAccountSetting(client_, std::move(apiName), std::move(value));
}
Async<void> WorkspaceAccountSettingsServiceAPI::updateKavelEngagementSettings(KavelEngagementSettings settings) {
    return nvk::updateKavelEngagementSettings(client_, std::move(settings));
}
Async<DataUsageForTrainingResponse> WorkspaceAccountSettingsServiceAPI::dataUsageForTraining() {
    return accountAPI_->dataUsageForTraining();
}
Async<void> WorkspaceAccountSettingsServiceAPI::updateLastUsedModelSlug(ModelSlug modelSlug,
                                                                        std::optional<ThinkingEffortSlug> thinkingEffort) {
    return nvk::updateLastUsedModelSlug(client_, std::move(modelSlug), std::move(thinkingEffort));
}
Async<void> WorkspaceAccountSettingsServiceAPI::updateDefaultModelConfig(
    std::optional<ModelSlug> modelSlug,
    std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> thinkingEffortsByLane) {
    return nvk::updateDefaultModelConfig(client_, std::move(modelSlug), std::move(thinkingEffortsByLane));
}

// ---- Declarations -----------------------------------------------------------

AccountScopedSettingKey<CachedAccountSettingsResponseSetting> lastAccountSettingsResponseKey(
    const Tagged<UserIDTag>& userID, UserDefaultsPtr store) {
    // The user part of the key is joined here; the factory receives the finished key and makes an
    // optional setting from it, so an absent entry reads as empty and not as some default
    // response.
    return {personalBaseKey(kSettingsResponseBaseKey, userID), std::move(store),
            [](std::string key, UserDefaultsPtr suite) {
                return SettingKey<CachedAccountSettingsResponseSetting>::optionalRawValueKey(std::move(key),
                                                                                            std::move(suite));
            }};
}

AccountScopedSettingKey<CachedDataUsageForTrainingResponseSetting> cachedDataUsageForTrainingResponseKey(
    const Tagged<UserIDTag>& userID, UserDefaultsPtr store) {
    // The same scheme with another base key, so the two cached responses of one account do not
    // overwrite each other.
    return {personalBaseKey(kDataUsageResponseBaseKey, userID), std::move(store),
            [](std::string key, UserDefaultsPtr suite) {
                return SettingKey<CachedDataUsageForTrainingResponseSetting>::optionalRawValueKey(std::move(key),
                                                                                                 std::move(suite));
            }};
}

// The API names that updateSettingStatusMap gives an entry of their own. A setting whose name is
// not listed gets none from a refresh and keeps being answered from the general status. The list
// is built on first use and shared by reference.
const std::vector<std::string>& accountSettingsMemberNames() {
    static const std::vector<std::string> names{
        "torvanel", "quellbarn", "tarnik_voss", "training_allowed", "voice_training_allowed",
        "video_training_allowed", "voice_name", "voice_background_enabled", "voice_main_language", "birthday",
        "chat_theme", "show_legacy_models", "precise_location_eligible", "last_used_model_config",
        "default_model_config", "rkamejfyrm_settings", "kavel_engagement_settings", "h17180r_gmail",
        "h17180r_google_calendar", "kaur1br5_rate_limit_boost_expiry_date", "kaur1br5_share_usage_logs_allowed",
        "quamb_training_allowed", "kavel_adult_search_allowed", "quamb_in_chat_allowed",
        "precise_location_enabled_for_device", "tessel_personalization_enabled", "tessel_history_enabled",
        "lurvet_mode_enabled", "free_ads_opt_out"};
    return names;
}

// ---- Construction and cache ---------------------------------------------------

std::shared_ptr<AccountSettingsService> AccountSettingsService::make(UserWorkspaceID accountID) {
    return make(std::move(accountID), Dependencies());
}

std::shared_ptr<AccountSettingsService> AccountSettingsService::make(UserWorkspaceID accountID,
                                                                     Dependencies dependencies) {
    // The request operations use weak_from_this, which works only once a shared_ptr owns the
    // object, so instances have to be made this way.
    std::shared_ptr<AccountSettingsService> service(
        new AccountSettingsService(std::move(accountID), std::move(dependencies)));
    // Restoring before the service is returned means that callers do not see it without its cached
    // values.
    service->restoreCachedResponses();
    return service;
}

// The cached settings are built from accountID_ and dependencies_, so those two members must stay
// declared ahead of them in the class: members are initialised in declaration order. A null store
// means the standard user defaults.
AccountSettingsService::AccountSettingsService(UserWorkspaceID accountID, Dependencies dependencies)
    : accountID_(std::move(accountID)),
      dependencies_(std::move(dependencies)),
      requestQueue_(MainExecutor::shared(), "AccountSettingsService"),
      cachedAccountSettingsResponse_(lastAccountSettingsResponseKey(
          accountID_.userID, dependencies_.store ? dependencies_.store : UserDefaults::standard())),
      cachedDataUsageForTrainingResponse_(cachedDataUsageForTrainingResponseKey(
          accountID_.userID, dependencies_.store ? dependencies_.store : UserDefaults::standard())) {
    if (!dependencies_.api) {
        // The default factory captures a copy of the ID and not the service, so storing it in the
        // service makes no ownership cycle. The container is resolved when the API is first
        // needed, not during construction.
        dependencies_.api = [accountID = accountID_]() -> std::shared_ptr<AccountSettingsServiceAPI> {
            const auto container = resolveAccountContainer(accountID);
            return std::make_shared<WorkspaceAccountSettingsServiceAPI>(mainActorValue(apiRegistration(*container)));
        };
    }
}

void AccountSettingsService::restoreCachedResponses() {
    removeAmbiguousEntries(dependencies_.store ? *dependencies_.store : *UserDefaults::standard(), accountID_);
    if (auto cached = cachedAccountSettingsResponse_.setting(*this).wrappedValue()) {
        Status status = accountSettingsStatus();
        // The cached response goes beside the request state, which stays as it was: the status has
        // a value to show without claiming that a request has succeeded.
        status._cachedResponse.emplace(std::move(cached->value));
        setAccountSettingsStatus(status);
    }
    if (auto cached = cachedDataUsageForTrainingResponse_.setting(*this).wrappedValue()) {
        // Only the permission itself is taken from the stored response.
        setDataUsageForTrainingPermission(PermissionStatus::withValue(cached->value.dataUsageForTraining));
    }
}

void AccountSettingsService::setAccountSettingsStatus(const Status& status) {
    // The order matters: persistAccountSettingsStatus reads the response back from
    // accountSettingsStatus_, so storing first would write the previous one.
    accountSettingsStatus_.set(status);
    persistAccountSettingsStatus();
}

void AccountSettingsService::persistAccountSettingsStatus() {
    // Never cleared here: a status without a value leaves the last response.
    if (auto value = accountSettingsStatus_.value().value()) {
        cachedAccountSettingsResponse_.setting(*this).setWrappedValue(JSONSetting<AccountSettingsResponse>(*value));
    }
}

std::optional<AccountSettingsResponse> AccountSettingsService::cachedAccountSettingsResponse() {
    // Reads the stored copy and not the live status; an absent entry gives nullopt.
    auto cached = cachedAccountSettingsResponse_.setting(*this).wrappedValue();
    if (!cached) return std::nullopt;
    return std::move(cached->value);
}

std::optional<DataUsageForTrainingResponse> AccountSettingsService::cachedDataUsageForTrainingResponse() {
    auto cached = cachedDataUsageForTrainingResponse_.setting(*this).wrappedValue();
    if (!cached) return std::nullopt;
    return std::move(cached->value);
}

std::optional<AccountSettingsService::LastUsedModelConfig> AccountSettingsService::currentLastUsedModelConfig() const {
    // A change still being sent wins over the fetched settings, so readers see it at once. After
    // the reset, the fetched settings answer again.
    if (pendingLastUsedModelConfig_) return pendingLastUsedModelConfig_;
    if (auto value = accountSettingsStatus_.value().value()) return value->settings.lastUsedModelConfig;
    return std::nullopt;
}

std::optional<AccountSettingsService::DefaultModelConfig> AccountSettingsService::currentDefaultModelConfig() const {
    // The same precedence as for the last used model: pending first, then fetched, then nothing.
    if (pendingDefaultModelConfig_) return pendingDefaultModelConfig_;
    if (auto value = accountSettingsStatus_.value().value()) return value->settings.defaultModelConfig;
    return std::nullopt;
}

std::shared_ptr<AccountSettingsServiceAPI> AccountSettingsService::api() {
    // Created on first use and then kept, so later requests share one API object.
    if (!api_) api_ = dependencies_.api();
    return api_;
}

// ---- Refresh ----------------------------------------------------------------

Async<void> AccountSettingsService::refreshAccountSettings() {
    co_await MainExecutor::shared().hop();
    // The operation holds a weak pointer, so a refresh waiting in the queue does not keep the
    // service alive; if the service has gone by then, the operation ends without a request.
    std::function<Async<void>()> operation = [weak = weak_from_this()]() -> Async<void> {
        std::shared_ptr<AccountSettingsServiceAPI> api;
        {
            const auto self = weak.lock();
            if (!self) co_return;
            api = self->api();
            // The status is read when the operation runs, not when it was queued, so it includes
            // what earlier operations in the queue recorded.
            Status status = self->accountSettingsStatus();
            status.requestState.startLoading();
            self->setAccountSettingsStatus(status);
        }
        std::optional<AccountSettingsResponse> response;
        ErrorPtr error;
        try {
            response = co_await api->accountSettings();
        } catch (...) {
            error = toError(std::current_exception());
        }
        // Locked again because the service was not held during the fetch; if it has gone, the
        // response is dropped.
        const auto self = weak.lock();
        if (!self) co_return;
        // Read anew, since the status may have changed during the fetch and the earlier copy would
        // overwrite that change.
        Status status = self->accountSettingsStatus();
        if (response) {
            status.requestState.succeed(*response);
            self->setAccountSettingsStatus(status);
            // Must follow the status update: names without an entry start from a copy of the
            // general status, which by now holds this response.
            self->updateSettingStatusMap(*response);
        } else {
            accountLog().error("Failed to fetch account settings", {.error = error},
                               serviceSite("refreshAccountSettings()"));
            // The failure is kept in the status and not thrown, so whoever awaits a refresh
            // resumes normally and has to look at the status. The per-setting entries are left
            // alone and keep their last response.
            status.requestState.fail(error);
            self->setAccountSettingsStatus(status);
        }
    };
    const auto queued = requestQueue_.add<void>(std::move(operation));
    // The caller resumes once its own operation has finished, including any wait for operations
    // queued ahead of it.
    co_await queued.value();
}

void AccountSettingsService::updateSettingStatusMap(const AccountSettingsResponse& response) {
    for (const auto& name : accountSettingsMemberNames()) {
        StatusMap map = accountSettingStatusMap_.value();
        const SettingName key(name);
        auto entry = map.find(key);
        // An existing entry keeps its other fields; a new one begins as a copy of the general
        // status.
        Status updated = entry != map.end() ? entry->second : accountSettingsStatus_.value();
        // The whole request state is replaced, so a load or failure recorded in the entry gives
        // way to this response.
        updated.requestState = RequestState<AccountSettingsResponse, ErrorPtr>::fromValue(response);
        map.insert_or_assign(key, std::move(updated));
        // The map is published once per name, so subscribers see partly updated maps during the
        // loop. The setting publishers drop the repeats that this causes for other settings.
        accountSettingStatusMap_.set(map);
    }
}

// ---- Setting states -----------------------------------------------------------

AnyPublisher<AccountSettingsService::SettingRequestState<bool>, Never>
AccountSettingsService::combinedRequestStatePublisher(const std::vector<AccountSetting<bool>>& settings) const {
    using State = SettingRequestState<bool>;
    // No settings give a single default state straight away, without subscribing to the service's
    // status.
    if (settings.empty()) return eraseToAnyPublisher(Just<State>(State()));
    std::vector<AnyPublisher<State, Never>> publishers;
    publishers.reserve(settings.size());
    for (const auto& setting : settings) publishers.push_back(requestStatePublisher(setting));
    // A change in any one setting recomputes the result from the latest state of all of them.
    auto reduced = map(combineLatest(std::move(publishers)),
                       [](const std::vector<State>& states) { return combinedSettingRequestState(states); });
    // Many changes do not alter the result: with one setting known to be false, another going from
    // true to unknown still gives false, and subscribers hear nothing.
    return eraseToAnyPublisher(removeDuplicates(std::move(reduced)));
}

// ---- Registration -------------------------------------------------------------

MainActorRegistration<std::shared_ptr<AccountSettingsService>> accountSettingsServiceRegistration(
    const AccountContainer& container) {
    // The user and workspace IDs are copied out here so that the factory below captures plain
    // values and not a reference to the container, which may be gone when the factory runs.
    const UserWorkspaceID accountID{Tagged<UserIDTag>(container.userIdentifier()),
                                    Tagged<WorkspaceIDTag>(container.accountIdentifier())};
    return mainActorRegistration<std::shared_ptr<AccountSettingsService>>(
        container.container(), "accountSettingsService",
        [accountID]() { return AccountSettingsService::make(accountID); });
}

}  // namespace nvk
