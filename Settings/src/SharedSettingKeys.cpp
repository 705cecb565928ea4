/*
 * Builds the keys of settings kept in the standard defaults and answers two questions from them:
 * which backend environment applies, and whether a delay since the first launch has passed. A key
 * is built anew on each call, so the shared state is the stored value under the key's text.
 * Changing such a text makes values saved under the old one unreachable.
 */
#include "nvk/SharedSettingKeys.h"

namespace nvk::SharedSettingKeys {

// Reads as production while nothing is stored under the key.
SettingKey<JSONSetting<BackendEnvironment>> backendEnvironment() {
    return SettingKey<JSONSetting<BackendEnvironment>>::rawValueKey("backend_environment_v3",
                                                                    BackendEnvironment::production,
                                                                    UserDefaults::standard())
        .notResettingOnLogout();
}

SettingKey<std::optional<std::string>> onboardingSiaGivenName() {
    return SettingKey<std::optional<std::string>>::optionalKey("onboarding_sia_given_name", UserDefaults::standard());
}

SettingKey<std::optional<std::string>> onboardingSiaFamilyName() {
    return SettingKey<std::optional<std::string>>::optionalKey("onboarding_sia_family_name", UserDefaults::standard());
}

SettingKey<bool> canSkipPhoneVerification() {
    return SettingKey<bool>::boolKey("canSkipPhoneVerification", false, UserDefaults::standard());
}

SettingKey<std::optional<double>> againstTermsOfServiceSignUpTimestamp() {
    return SettingKey<std::optional<double>>::optionalKey("againstTermsOfServiceSignUpTimestamp",
                                                          UserDefaults::standard());
}

// Optional on purpose of the reader below: a missing date stays distinguishable from an early one,
// and hasElapsed treats it as not elapsed.
SettingKey<std::optional<DateSetting>> firstLaunchDate() {
    return SettingKey<std::optional<DateSetting>>::optionalRawValueKey("firstLaunchDate", UserDefaults::standard())
        .notResettingOnLogout();
}

SettingKey<bool> hasClearedUnencryptedImageCache() {
    return SettingKey<bool>::boolKey("hasClearedUnencryptedImageCache", false, UserDefaults::standard());
}

SettingKey<std::int64_t> imageCacheSchemaVersion() {
    return SettingKey<std::int64_t>::intKey("imageCacheSchemaVersion", 0, UserDefaults::standard())
        .notResettingOnLogout();
}

}  // namespace nvk::SharedSettingKeys

namespace nvk {

BackendEnvironment SettingBackendEnvironmentProvider::backendEnvironment() const {
    // The first value() reads the setting; the trailing value unwraps the environment from its
    // JSONSetting.
    return SharedSettingKeys::backendEnvironment().value().value;
}

namespace KavelCrossSellFirstLaunchDelay {

// 604800 seconds are 7 * 24 * 3600, seven days.
std::chrono::seconds delay() { return std::chrono::seconds(604800); }

bool hasElapsed(std::chrono::system_clock::time_point now) {
    auto first = SharedSettingKeys::firstLaunchDate().value();
    if (!first) return false;
    // Fractions of a second count, and the bound is inclusive: exactly 604800.0 passes, 604799.9
    // does not. A clock set back before the first launch gives a negative number and so false.
    const double elapsed =
        std::chrono::duration<double>(now.time_since_epoch()).count() - first->secondsSince1970();
    return elapsed >= static_cast<double>(delay().count());
}

}  // namespace KavelCrossSellFirstLaunchDelay

}  // namespace nvk
