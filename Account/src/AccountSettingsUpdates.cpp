/*
 * Queues account setting changes and the refresh of the training permission on requestQueue_, and
 * keeps the service's states in step with each request. A setting change goes through
 * runSettingUpdate, which marks both the combined settings status and the status of that one
 * setting as loading, awaits the request, then applies the change to both or fails both. Its
 * callers supply two closures: one sends the request, the other builds the change from the status
 * read after the request has succeeded. Queued operations hold the service weakly, so each looks
 * it up again after the request.
 */
#include "nvk/AccountLog.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/MainExecutor.h"
#include "nvk/PersonalLogValue.h"

namespace nvk {

namespace {

LogCallSite updateSite(const char* function) { return LogCallSite("Account/AccountSettingsService", 0, function); }

const char* const kEngagementSettingName = "kavel_engagement_settings";

}  // namespace

// Works on a copy of the last value and hands the whole copy to succeed, so settings the change
// does not touch carry over.
void AccountSettingsService::apply(Status& status, const Apply& change) {
    // Before any response the change lands on the empty settings response.
    AccountSettingsResponse base = status.value().value_or(AccountSettingsResponse());
    change(base.settings);
    status.requestState.succeed(std::move(base));
}

// Parameters are taken by value because the coroutine suspends before it reads them. The exception
// is function, a bare pointer read after suspension: pass a string literal or something that lives
// as long.
Async<void> AccountSettingsService::runSettingUpdate(
    SettingName name, std::string valueText, const char* function,
    std::function<Async<void>(std::shared_ptr<AccountSettingsServiceAPI>)> request,
    std::function<Apply(const Status&)> appliedAtSuccess) {
    co_await MainExecutor::shared().hop();
    // A lambda coroutine reads its captures from the closure object, so the closure must stay
    // alive until the operation has finished.
    std::function<Async<void>()> operation = [weak = weak_from_this(), name, valueText, function, request,
                                              appliedAtSuccess]() -> Async<void> {
        std::shared_ptr<AccountSettingsServiceAPI> api;
        {
            // The strong reference ends with this block, so a slow request does not keep the
            // service alive; only the API object is held. If the service is already gone, nothing
            // is sent and no error is raised.
            const auto self = weak.lock();
            if (!self) co_return;
            api = self->api();
            Status status = self->accountSettingsStatus();
            status.requestState.startLoading();
            self->setAccountSettingsStatus(status);
            // The map is a copy, so it has to be set back for the new state to reach the service.
            StatusMap map = self->accountSettingStatusMap();
            map[name].requestState.startLoading();
            self->setAccountSettingStatusMap(map);
            accountLog().info("Setting '" + name.rawValue() + "' value '" + personalLogValue(valueText) + "'", {},
                              updateSite(function));
        }
        ErrorPtr error;
        // The error is kept instead of handled in the catch, since what happens next depends on
        // whether the service still exists.
        try {
            co_await request(api);
        } catch (...) {
            error = toError(std::current_exception());
        }
        const auto self = weak.lock();
        if (!self) {
            // With the service gone there is no state to update, but the failure is still raised.
            if (error) error->raise();
            co_return;
        }
        Status status = self->accountSettingsStatus();
        if (!error) {
            // The status was read again after the request, so changes made while it ran are kept.
            // One change is built from the combined status and applied to both states, which
            // therefore end with the same value for this setting.
            const Apply change = appliedAtSuccess(status);
            apply(status, change);
            self->setAccountSettingsStatus(status);
            StatusMap map = self->accountSettingStatusMap();
            apply(map[name], change);
            self->setAccountSettingStatusMap(map);
            co_return;
        }
        // Cancellations are logged and rethrown too; only the states revert.
        accountLog().error("Failed to set '" + name.rawValue() + "' value '" + personalLogValue(valueText) + "'",
                           {.error = error},
                           updateSite(function));
        // Both states must be set before raise, which leaves the coroutine.
        status.requestState.fail(error);
        self->setAccountSettingsStatus(status);
        StatusMap map = self->accountSettingStatusMap();
        map[name].requestState.fail(error);
        self->setAccountSettingStatusMap(map);
        error->raise();
    };
    const auto queued = requestQueue_.add<void>(std::move(operation));
    co_await queued.value();
}

// Not a coroutine itself: it returns the one from runSettingUpdate. The closures copy update
// because the parameter is gone once this returns.
Async<void> AccountSettingsService::updateKavelEngagementSettings(KavelEngagementSettings update) {
    std::string text = accountSettingValue(update);
    auto request = [update](std::shared_ptr<AccountSettingsServiceAPI> api) -> Async<void> {
        co_await api->updateKavelEngagementSettings(update);
    };
    // The server keeps the members the update leaves out; so does the
    // local copy.
    auto appliedAtSuccess = [update](const Status& status) -> Apply {
        // With no response yet, or none holding these settings, the merge starts from default
        // settings.
        KavelEngagementSettings current;
        if (auto value = status.value(); value && value->settings.kavelEngagementSettings) {
            current = *value->settings.kavelEngagementSettings;
        }
        KavelEngagementSettings merged = current.merging(update);
        return [merged](Settings& settings) { settings.kavelEngagementSettings = merged; };
    };
    return runSettingUpdate(SettingName(kEngagementSettingName), std::move(text), "updateKavelEngagementSettings(_:)",
                            std::move(request), std::move(appliedAtSuccess));
}

// Unlike a setting change, a failed refresh is logged and kept in the state but not raised, so a
// caller has to read the permission status to learn the outcome.
Async<void> AccountSettingsService::refreshDataUsageForTrainingPermission() {
    co_await MainExecutor::shared().hop();
    std::function<Async<void>()> operation = [weak = weak_from_this()]() -> Async<void> {
        std::shared_ptr<AccountSettingsServiceAPI> api;
        {
            const auto self = weak.lock();
            if (!self) co_return;
            api = self->api();
            PermissionStatus permission = self->dataUsageForTrainingPermission();
            permission.requestState.startLoading();
            self->setDataUsageForTrainingPermission(permission);
        }
        std::optional<DataUsageForTrainingResponse> response;
        ErrorPtr error;
        try {
            response = co_await api->dataUsageForTraining();
        } catch (...) {
            error = toError(std::current_exception());
        }
        const auto self = weak.lock();
        if (!self) co_return;
        PermissionStatus permission = self->dataUsageForTrainingPermission();
        if (response) {
            permission.requestState.succeed(response->dataUsageForTraining);
            self->setDataUsageForTrainingPermission(permission);
            // The status keeps just the permission, while the whole response goes into the cached
            // setting.
            self->cachedDataUsageForTrainingResponse_.setting(*self).setWrappedValue(
                JSONSetting<DataUsageForTrainingResponse>(*response));
            co_return;
        }
        accountLog().error("Failed to fetch data usage for training", {.error = error},
                           updateSite("refreshDataUsageForTrainingPermission()"));
        permission.requestState.fail(error);
        self->setDataUsageForTrainingPermission(permission);
    };
    const auto queued = requestQueue_.add<void>(std::move(operation));
    co_await queued.value();
}

template <AccountSettingValue Value>
Async<void> AccountSettingsService::setAccountSetting(const AccountSetting<Value>& setting, Value value) {
    std::string text = accountSettingValue(value);
    auto request = [setting, value, text](std::shared_ptr<AccountSettingsServiceAPI> api) -> Async<void> {
        std::string name = setting.apiName.rawValue();
        const auto echoed = co_await api->patchAccountSetting(std::move(name), text);
        // stored refers into echoed, so echoed must outlive the comparison. A reply without the
        // setting, or with another value, counts as a failure: sending true and getting false back
        // fails both states even though the call itself returned.
        const auto& stored = field(echoed, setting);
        if (!stored || !(*stored == value)) detail::raiseSettingValueNotUpdated();
    };
    auto appliedAtSuccess = [setting, value](const Status&) -> Apply {
        // Replaces the setting outright, so the current status is not needed here.
        return [setting, value](Settings& settings) { field(settings, setting) = value; };
    };
    return runSettingUpdate(setting.apiName, std::move(text), "setAccountSetting(_:value:)", std::move(request),
                            std::move(appliedAtSuccess));
}

// The value types of the declared settings.
template Async<void> AccountSettingsService::setAccountSetting(const AccountSetting<bool>&, bool);
// The template body is visible in this source file alone, so a setting with a further value type
// needs an instantiation here or its callers fail to link.
template Async<void> AccountSettingsService::setAccountSetting(const AccountSetting<std::string>&, std::string);
template Async<void> AccountSettingsService::setAccountSetting(const AccountSetting<KavelEngagementSettings>&,
                                                               KavelEngagementSettings);

}  // namespace nvk
