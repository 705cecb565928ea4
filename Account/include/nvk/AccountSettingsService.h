#pragma once
// The account settings of one account of one person: the last settings
// response and its request state, one request state per setting, the
// data-usage-for-training permission, and the pending model
// configurations, with the updates that change them on the server.
//
// Main executor only. Every network operation runs through one serial
// queue (SerialTaskQueue): one at a time in the order added, each after the
// previous one has finished its awaits. An operation holds the service
// weakly and skips every step once the service is gone. A caller that is
// cancelled does not cancel its queued operation. Call the asynchronous
// methods while holding the service (they are lazy and start when
// awaited).
//
// Cache: the last settings response and the last data-usage response live
// in the suite (the standard one unless told) as JSON text under
// "lastAccountSettingsResponse" and "cachedDataUsageForTrainingResponse",
// each followed by "." and the user ID with its length in front
// ("5:ann_x"), then "_" and the workspace ID, so two people never see each
// other's settings: not when they share a workspace, nor when their IDs
// join alike. Construction removes this account's entries under the
// earlier keys ("<base>_<user ID>_<workspace ID>", which accounts could
// share) without reading them, then restores the cache; every assignment
// of the settings status writes its value (when it has one) back.

#include "nvk/AccountScopedSetting.h"
#include "nvk/AccountServiceProviding.h"
#include "nvk/AccountSettingStates.h"
#include "nvk/AccountSettingsAPI.h"
#include "nvk/AccountSettingsResponse.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/CachedRequestState.h"
#include "nvk/JSONSetting.h"
#include "nvk/Published.h"
#include "nvk/Scopes.h"
#include "nvk/SerialTaskQueue.h"
#include "nvk/UserWorkspaceIDCoding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

class API;
class WorkspaceAccountAPI;

// The requests the service sends; the default sends them through the
// account's workspace client, tests give fakes.
class AccountSettingsServiceAPI {
public:
    virtual ~AccountSettingsServiceAPI() = default;
    // GET "settings/user".
    virtual Async<AccountSettingsResponse> accountSettings() = 0;
    // PATCH "settings/account_user_setting" with "feature" and "value";
    // answers the settings the server echoes.
    virtual Async<AccountSettingsResponse::Settings> patchAccountSetting(std::string apiName, std::string value) = 0;
    virtual Async<void> updateKavelEngagementSettings(KavelEngagementSettings settings) = 0;
    virtual Async<DataUsageForTrainingResponse> dataUsageForTraining() = 0;
    virtual Async<void> updateLastUsedModelSlug(ModelSlug modelSlug, std::optional<ThinkingEffortSlug> thinkingEffort) = 0;
    virtual Async<void> updateDefaultModelConfig(
        std::optional<ModelSlug> modelSlug,
        std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> thinkingEffortsByLane) = 0;
};

class WorkspaceAccountSettingsServiceAPI final : public AccountSettingsServiceAPI {
public:
    explicit WorkspaceAccountSettingsServiceAPI(std::shared_ptr<API> client);

    Async<AccountSettingsResponse> accountSettings() override;
    Async<AccountSettingsResponse::Settings> patchAccountSetting(std::string apiName, std::string value) override;
    Async<void> updateKavelEngagementSettings(KavelEngagementSettings settings) override;
    Async<DataUsageForTrainingResponse> dataUsageForTraining() override;
    Async<void> updateLastUsedModelSlug(ModelSlug modelSlug, std::optional<ThinkingEffortSlug> thinkingEffort) override;
    Async<void> updateDefaultModelConfig(
        std::optional<ModelSlug> modelSlug,
        std::optional<std::unordered_map<ModelLane, ThinkingEffortSlug>> thinkingEffortsByLane) override;

private:
    std::shared_ptr<API> client_;
    std::shared_ptr<WorkspaceAccountAPI> accountAPI_;
};

using CachedAccountSettingsResponseSetting = std::optional<JSONSetting<AccountSettingsResponse>>;
using CachedDataUsageForTrainingResponseSetting = std::optional<JSONSetting<DataUsageForTrainingResponse>>;

// The service's two cache declarations for one person.
AccountScopedSettingKey<CachedAccountSettingsResponseSetting> lastAccountSettingsResponseKey(
    const Tagged<UserIDTag>& userID, UserDefaultsPtr store);
AccountScopedSettingKey<CachedDataUsageForTrainingResponseSetting> cachedDataUsageForTrainingResponseKey(
    const Tagged<UserIDTag>& userID, UserDefaultsPtr store);

// The snake-case names of the 29 members of AccountSettingsResponse::Settings,
// in declaration order: the names a refresh gives an entry.
const std::vector<std::string>& accountSettingsMemberNames();

class AccountSettingsService final : public AccountIDProviding,
                                     public std::enable_shared_from_this<AccountSettingsService> {
public:
    using Response = AccountSettingsResponse;
    using Settings = AccountSettingsResponse::Settings;
    using Status = CachedRequestState<AccountSettingsResponse, ErrorPtr>;
    using Permission = DataUsageForTrainingResponse::Permission;
    using PermissionStatus = CachedRequestState<Permission, ErrorPtr>;
    using SettingName = Tagged<AccountSettingsResponse>;
    using StatusMap = std::unordered_map<SettingName, Status>;
    using LastUsedModelConfig = Settings::LastUsedModelConfig;
    using DefaultModelConfig = Settings::DefaultModelConfig;
    using ThinkingEffortsByLane = std::unordered_map<ModelLane, ThinkingEffortSlug>;
    template <class Value>
    using SettingState = AccountSettingState<Value>;
    template <class Value>
    using SettingRequestState = RequestState<AccountSettingState<Value>, ErrorPtr>;
    using SettingAvailability = AccountSettingAvailability;

    struct Dependencies {
        // The account's requests, made on first use. Default: the account
        // container's "api" client (the person's container, then the
        // account's).
        std::function<std::shared_ptr<AccountSettingsServiceAPI>()> api{};
        // Where the cache lives. Default: the standard suite.
        UserDefaultsPtr store{};
    };

    // `init(accountID:)`: restores the cached responses. Main executor.
    static std::shared_ptr<AccountSettingsService> make(UserWorkspaceID accountID);
    static std::shared_ptr<AccountSettingsService> make(UserWorkspaceID accountID, Dependencies dependencies);

    AccountSettingsService(const AccountSettingsService&) = delete;
    AccountSettingsService& operator=(const AccountSettingsService&) = delete;

    UserWorkspaceID accountID() const override { return accountID_; }

    // ---- Published state --------------------------------------------------
    Status accountSettingsStatus() const { return accountSettingsStatus_.value(); }
    // Every assignment writes the status's value, when it has one, to the
    // cache afterwards.
    void setAccountSettingsStatus(const Status& status);
    Published<Status>::Publisher accountSettingsStatusPublisher() const { return accountSettingsStatus_.publisher(); }

    PermissionStatus dataUsageForTrainingPermission() const { return dataUsageForTrainingPermission_.value(); }
    void setDataUsageForTrainingPermission(const PermissionStatus& status) { dataUsageForTrainingPermission_.set(status); }
    Published<PermissionStatus>::Publisher dataUsageForTrainingPermissionPublisher() const {
        return dataUsageForTrainingPermission_.publisher();
    }

    StatusMap accountSettingStatusMap() const { return accountSettingStatusMap_.value(); }
    void setAccountSettingStatusMap(const StatusMap& map) { accountSettingStatusMap_.set(map); }
    Published<StatusMap>::Publisher accountSettingStatusMapPublisher() const {
        return accountSettingStatusMap_.publisher();
    }

    const std::optional<LastUsedModelConfig>& pendingLastUsedModelConfig() const { return pendingLastUsedModelConfig_; }
    void setPendingLastUsedModelConfig(std::optional<LastUsedModelConfig> config) {
        pendingLastUsedModelConfig_ = std::move(config);
    }
    const std::optional<DefaultModelConfig>& pendingDefaultModelConfig() const { return pendingDefaultModelConfig_; }
    void setPendingDefaultModelConfig(std::optional<DefaultModelConfig> config) {
        pendingDefaultModelConfig_ = std::move(config);
    }
    // The pending configuration, else the one of the settings' value.
    std::optional<LastUsedModelConfig> currentLastUsedModelConfig() const;
    std::optional<DefaultModelConfig> currentDefaultModelConfig() const;

    // The cache entries, as stored now.
    std::optional<AccountSettingsResponse> cachedAccountSettingsResponse();
    std::optional<DataUsageForTrainingResponse> cachedDataUsageForTrainingResponse();

    // ---- Refresh and updates (each one queued operation) -------------------
    // Fetches the settings; never throws (failures are logged and left in
    // the status).
    Async<void> refreshAccountSettings();
    // Sends one setting; on success the value reaches the status, the
    // setting's entry and the cache. Rethrows the request's error
    // (settingValueNotUpdated when the echo differs).
    template <AccountSettingValue Value>
    Async<void> setAccountSetting(const AccountSetting<Value>& setting, Value value);
    // Sends the present members; on success merges them into the local
    // engagement settings. Rethrows the request's error.
    Async<void> updateKavelEngagementSettings(KavelEngagementSettings update);
    // Never throws.
    Async<void> refreshDataUsageForTrainingPermission();
    // Shows the change at once as the pending configuration, sends it, and
    // after a success refreshes and drops the pending value. Never throws.
    Async<void> updateLastUsedModelSlug(ModelSlug slug, std::optional<ThinkingEffortSlug> thinkingEffort = std::nullopt);
    // As above; rethrows the request's error. Neither a slug nor a
    // non-empty map: nothing happens.
    Async<void> updateDefaultModelConfig(std::optional<ModelSlug> slug,
                                         std::optional<ThinkingEffortsByLane> thinkingEfforts = std::nullopt);
    Async<void> updateDefaultModelSlug(ModelSlug slug);
    Async<void> updateDefaultThinkingEfforts(ThinkingEffortsByLane thinkingEfforts);

    // ---- Setting states (read-only, never request) --------------------------
    // Compiled once in the library for the declared settings' value types
    // (bool, text and the engagement settings; beta settings are bool), so
    // that no includer instantiates the publisher chains.
    template <class Value>
    SettingRequestState<Value> requestState(const AccountSetting<Value>& setting) const;
    template <class Value>
    SettingRequestState<Value> requestState(const AccountBetaSetting<Value>& setting) const;
    template <class Value>
    SettingState<Value> state(const AccountSetting<Value>& setting) const;
    template <class Value>
    SettingState<Value> state(const AccountBetaSetting<Value>& setting) const;

    template <class Value>
    AnyPublisher<SettingRequestState<Value>, Never> requestStatePublisher(const AccountSetting<Value>& setting) const;
    template <class Value>
    AnyPublisher<SettingRequestState<Value>, Never> requestStatePublisher(const AccountBetaSetting<Value>& setting) const;
    template <class Value>
    AnyPublisher<SettingState<Value>, Never> statePublisher(const AccountSetting<Value>& setting) const;
    template <class Value>
    AnyPublisher<SettingState<Value>, Never> statePublisher(const AccountBetaSetting<Value>& setting) const;
    // The reduction (combinedSettingRequestState) of the settings' request
    // states, in list order; an empty list emits idle(initial) and finishes.
    AnyPublisher<SettingRequestState<bool>, Never> combinedRequestStatePublisher(
        const std::vector<AccountSetting<bool>>& settings) const;

private:
    AccountSettingsService(UserWorkspaceID accountID, Dependencies dependencies);

    void restoreCachedResponses();
    void persistAccountSettingsStatus();
    void updateSettingStatusMap(const AccountSettingsResponse& response);
    std::shared_ptr<AccountSettingsServiceAPI> api();

    using Apply = std::function<void(Settings&)>;
    // The steps of one setting update, run as one queued operation: loading
    // states, the log line, the request, then the value that
    // appliedAtSuccess derives from the status at that moment applied to
    // the status and the setting's entry, or the failure.
    Async<void> runSettingUpdate(SettingName name, std::string valueText, const char* function,
                                 std::function<Async<void>(std::shared_ptr<AccountSettingsServiceAPI>)> request,
                                 std::function<Apply(const Status&)> appliedAtSuccess);
    static void apply(Status& status, const Apply& change);

    template <class Value>
    using Reader = std::function<std::optional<Value>(const AccountSettingsResponse&)>;
    template <class Value>
    static Reader<Value> settingReader(const AccountSetting<Value>& setting);
    template <class Value>
    static Reader<Value> settingReader(const AccountBetaSetting<Value>& setting);
    template <class Value>
    static Status source(const StatusMap& map, const Status& status, const AccountSetting<Value>& setting);
    template <class Value>
    static SettingRequestState<Value> requestStateOf(const Status& source, const Reader<Value>& reader);
    template <class Value>
    static SettingState<Value> stateOf(const Status& source, const Reader<Value>& reader);

    UserWorkspaceID accountID_;
    Dependencies dependencies_;
    Published<PermissionStatus> dataUsageForTrainingPermission_{PermissionStatus()};
    Published<Status> accountSettingsStatus_{Status()};
    std::shared_ptr<AccountSettingsServiceAPI> api_;
    SerialTaskQueue requestQueue_;
    AccountScopedSetting<CachedAccountSettingsResponseSetting> cachedAccountSettingsResponse_;
    AccountScopedSetting<CachedDataUsageForTrainingResponseSetting> cachedDataUsageForTrainingResponse_;
    Published<StatusMap> accountSettingStatusMap_{StatusMap()};
    std::optional<LastUsedModelConfig> pendingLastUsedModelConfig_;
    std::optional<DefaultModelConfig> pendingDefaultModelConfig_;
};

// `AccountContainer.accountSettingsService`: "accountSettingsService", one
// service per container, built on its first main-thread read for the
// container's user and account.
MainActorRegistration<std::shared_ptr<AccountSettingsService>> accountSettingsServiceRegistration(
    const AccountContainer& container);

}  // namespace nvk
