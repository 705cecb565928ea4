// The settings service's per-setting states and their publishers, compiled
// here once for the value types of the declared settings.

#include "nvk/AccountSettingsService.h"
#include "nvk/CombineLatest.h"
#include "nvk/Map.h"

namespace nvk {

template <class Value>
AccountSettingsService::Reader<Value> AccountSettingsService::settingReader(const AccountSetting<Value>& setting) {
    // The reader captures the member pointer and not the setting, so it can outlive the setting it
    // was made from.
    return [member = setting.responseSettingsKeyPath](const AccountSettingsResponse& response) {
        return response.settings.*member;
    };
}

template <class Value>
AccountSettingsService::Reader<Value> AccountSettingsService::settingReader(const AccountBetaSetting<Value>& setting) {
    // Beta settings sit in their own wrapped object, so their readers take a different path; the
    // setting's type picks the overload.
    return [member = setting.responseBetaSettingsKeyPath](const AccountSettingsResponse& response) {
        return response.betaSettings.wrappedValue().*member;
    };
}

template <class Value>
AccountSettingsService::Status AccountSettingsService::source(const StatusMap& map, const Status& status,
                                                              const AccountSetting<Value>& setting) {
    // A setting with its own entry in the map is answered from that entry alone, so a load or
    // failure recorded just in the general status does not show for it. The general status answers
    // until such an entry exists.
    const auto entry = map.find(setting.apiName);
    return entry != map.end() ? entry->second : status;
}

template <class Value>
AccountSettingsService::SettingRequestState<Value> AccountSettingsService::requestStateOf(const Status& source,
                                                                                          const Reader<Value>& reader) {
    // A response that lacks the field still counts as a value, but an unknown one, which keeps
    // "fetched without this field" apart from "nothing fetched". The lambda borrows reader, so it
    // has to run before this function returns.
    return source.resolvedRequestState().map(true, [&reader](const AccountSettingsResponse& response) {
        auto value = reader(response);
        return value ? SettingState<Value>::known(std::move(*value)) : SettingState<Value>::unknown();
    });
}

template <class Value>
AccountSettingsService::SettingState<Value> AccountSettingsService::stateOf(const Status& source,
                                                                            const Reader<Value>& reader) {
    // Here a missing response and a missing field both end as unknown; callers that must tell them
    // apart need requestState.
    const auto response = source.value();
    if (!response) return SettingState<Value>::unknown();
    auto value = reader(*response);
    return value ? SettingState<Value>::known(std::move(*value)) : SettingState<Value>::unknown();
}

template <class Value>
AccountSettingsService::SettingRequestState<Value> AccountSettingsService::requestState(
    const AccountSetting<Value>& setting) const {
    // Reads the map and the status as they are now; requestStatePublisher applies the same two
    // steps to each later pair, so both give the same answer for the same inputs.
    return requestStateOf(source(accountSettingStatusMap_.value(), accountSettingsStatus_.value(), setting),
                          settingReader(setting));
}

template <class Value>
AccountSettingsService::SettingRequestState<Value> AccountSettingsService::requestState(
    const AccountBetaSetting<Value>& setting) const {
    // Beta settings have no per-setting entry to look up: the general status is their single
    // source, so they do show its loads and failures.
    return requestStateOf(accountSettingsStatus_.value(), settingReader(setting));
}

template <class Value>
AccountSettingsService::SettingState<Value> AccountSettingsService::state(const AccountSetting<Value>& setting) const {
    return stateOf(source(accountSettingStatusMap_.value(), accountSettingsStatus_.value(), setting),
                   settingReader(setting));
}

template <class Value>
AccountSettingsService::SettingState<Value> AccountSettingsService::state(
    const AccountBetaSetting<Value>& setting) const {
    return stateOf(accountSettingsStatus_.value(), settingReader(setting));
}

template <class Value>
AnyPublisher<AccountSettingsService::SettingRequestState<Value>, Never> AccountSettingsService::requestStatePublisher(
    const AccountSetting<Value>& setting) const {
    auto reader = settingReader(setting);
    // Both inputs are needed: the map can gain an entry for this setting, and until then changes
    // arrive through the general status.
    auto pairs = combineLatest(accountSettingStatusMap_.publisher(), accountSettingsStatus_.publisher());
    // The setting and reader are captured by value because the publisher can outlive the reference
    // passed in.
    auto states = map(std::move(pairs), [setting, reader](const std::tuple<StatusMap, Status>& pair) {
        return requestStateOf(source(std::get<0>(pair), std::get<1>(pair), setting), reader);
    });
    // A refresh sets the map once for each setting name, and most of those changes concern other
    // settings; without removeDuplicates subscribers would get the same state again and again.
    return eraseToAnyPublisher(removeDuplicates(std::move(states)));
}

template <class Value>
AnyPublisher<AccountSettingsService::SettingRequestState<Value>, Never> AccountSettingsService::requestStatePublisher(
    const AccountBetaSetting<Value>& setting) const {
    auto reader = settingReader(setting);
    // The map is left out here, in step with the beta overload of requestState, so per-setting
    // updates do not wake these subscribers.
    auto states =
        map(accountSettingsStatus_.publisher(), [reader](const Status& status) { return requestStateOf(status, reader); });
    return eraseToAnyPublisher(removeDuplicates(std::move(states)));
}

namespace {

// A request state's value, else unknown.
template <class Value>
AnyPublisher<AccountSettingState<Value>, Never> settingStates(
    AnyPublisher<RequestState<AccountSettingState<Value>, ErrorPtr>, Never> requestStates) {
    auto states = map(std::move(requestStates), [](const RequestState<AccountSettingState<Value>, ErrorPtr>& state) {
        // A state that is reloading but still holds a value passes that value on, so subscribers
        // do not drop to unknown during a refresh.
        if (auto value = state.value()) return *value;
        return AccountSettingState<Value>::unknown();
    });
    // Duplicates are removed a second time because different request states can carry the same
    // value: reloading with known(true) followed by success with known(true) gives two request
    // states but one value here.
    return eraseToAnyPublisher(removeDuplicates(std::move(states)));
}

}  // namespace

template <class Value>
AnyPublisher<AccountSettingsService::SettingState<Value>, Never> AccountSettingsService::statePublisher(
    const AccountSetting<Value>& setting) const {
    // Built on the request state publisher, so the choice between map entry and general status is
    // made in one place.
    return settingStates<Value>(requestStatePublisher(setting));
}

template <class Value>
AnyPublisher<AccountSettingsService::SettingState<Value>, Never> AccountSettingsService::statePublisher(
    const AccountBetaSetting<Value>& setting) const {
    return settingStates<Value>(requestStatePublisher(setting));
}

// The member templates are defined in this source file, so other sources can link only to the
// versions instantiated here. The macro covers the four public members for one pair of setting
// type and value type.
#define NVK_ACCOUNT_SETTING_STATES(Setting, Value)                                                                 \
    template AccountSettingsService::SettingRequestState<Value> AccountSettingsService::requestState(            \
        const Setting<Value>&) const;                                                                              \
    template AccountSettingsService::SettingState<Value> AccountSettingsService::state(const Setting<Value>&)     \
        const;                                                                                                     \
    template AnyPublisher<AccountSettingsService::SettingRequestState<Value>, Never>                               \
    AccountSettingsService::requestStatePublisher(const Setting<Value>&) const;                                   \
    template AnyPublisher<AccountSettingsService::SettingState<Value>, Never>                                      \
    AccountSettingsService::statePublisher(const Setting<Value>&) const;
// Plain settings get bool, std::string and KavelEngagementSettings, beta settings just bool.
// Declaring a setting with another value type needs a further line here, or its uses fail to link.
NVK_ACCOUNT_SETTING_STATES(AccountSetting, bool)
NVK_ACCOUNT_SETTING_STATES(AccountSetting, std::string)
NVK_ACCOUNT_SETTING_STATES(AccountSetting, KavelEngagementSettings)
NVK_ACCOUNT_SETTING_STATES(AccountBetaSetting, bool)
#undef NVK_ACCOUNT_SETTING_STATES

}  // namespace nvk
