#pragma once
// The client's keys of the features the account status switches on per
// account. The raw value is the case name (camel case, unlike the status
// response's wire values); the status feature of the same case name sets
// the key. Equality and hashing by case, which is by raw value.

#include "nvk/AccountStatusResponse.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

enum class AccountFeatureFlagKey {
    appPairing,
    selvoKillswitch,
    disableUpgradeUI,
    disableModelUpsell,
    voiceAvailable,
    voiceTextUpload,
    voiceImageUpload,
    voiceFileUpload,
    voiceLiveCamera,
    voiceScreenSharing,
    memoryAvailable,
    quellbarn,
    searchTool,
    veskAvailable,
};

inline constexpr std::array<AccountFeatureFlagKey, 14> allAccountFeatureFlagKeys{
    AccountFeatureFlagKey::appPairing,         AccountFeatureFlagKey::selvoKillswitch,
    AccountFeatureFlagKey::disableUpgradeUI,   AccountFeatureFlagKey::disableModelUpsell,
    AccountFeatureFlagKey::voiceAvailable,     AccountFeatureFlagKey::voiceTextUpload,
    AccountFeatureFlagKey::voiceImageUpload,   AccountFeatureFlagKey::voiceFileUpload,
    AccountFeatureFlagKey::voiceLiveCamera,    AccountFeatureFlagKey::voiceScreenSharing,
    AccountFeatureFlagKey::memoryAvailable,    AccountFeatureFlagKey::quellbarn,
    AccountFeatureFlagKey::searchTool,         AccountFeatureFlagKey::veskAvailable,
};

std::string_view rawValue(AccountFeatureFlagKey key);
// Exactly one of the fourteen raw values, else none.
std::optional<AccountFeatureFlagKey> accountFeatureFlagKey(std::string_view rawValue);
// `FeatureFlagKey.stringValue`: the raw value.
inline std::string flagKeyString(AccountFeatureFlagKey key) { return std::string(rawValue(key)); }
// The key of the feature's case name.
AccountFeatureFlagKey accountFeatureFlagKey(KnownAccountStatusResponseFeature feature);
// None for a feature the response did not recognise.
std::optional<AccountFeatureFlagKey> accountFeatureFlagKey(
    const ResilientCodableEnum<KnownAccountStatusResponseFeature>& feature);

}  // namespace nvk
