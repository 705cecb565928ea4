#pragma once
// The setting keys several applications of the foundation share, all in the
// process's standard suite; each call builds the key anew. Also the
// backend-environment provider and the cross-sell first-launch delay.

#include "nvk/BackendEnvironment.h"
#include "nvk/JSONSetting.h"
#include "nvk/SettingKey.h"

#include <chrono>
#include <optional>
#include <string>

namespace nvk::SharedSettingKeys {

// "backend_environment_v3", production by default; kept at logout.
SettingKey<JSONSetting<BackendEnvironment>> backendEnvironment();
SettingKey<std::optional<std::string>> onboardingSiaGivenName();
SettingKey<std::optional<std::string>> onboardingSiaFamilyName();
SettingKey<bool> canSkipPhoneVerification();
SettingKey<std::optional<double>> againstTermsOfServiceSignUpTimestamp();
// "firstLaunchDate"; kept at logout.
SettingKey<std::optional<DateSetting>> firstLaunchDate();
SettingKey<bool> hasClearedUnencryptedImageCache();
// Kept at logout.
SettingKey<std::int64_t> imageCacheSchemaVersion();

}  // namespace nvk::SharedSettingKeys

namespace nvk {

class SettingBackendEnvironmentProvider final : public BackendEnvironmentProviding {
public:
    BackendEnvironment backendEnvironment() const override;
};

namespace KavelCrossSellFirstLaunchDelay {
// Seven days.
std::chrono::seconds delay();
// True when at least the delay has passed since the stored first launch;
// false without one.
bool hasElapsed(std::chrono::system_clock::time_point now);
}  // namespace KavelCrossSellFirstLaunchDelay

}  // namespace nvk
