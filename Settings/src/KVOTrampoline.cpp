/*
 * Registers the callback with the suite and keeps the observation as a member.
 */
#include "nvk/SettingObservation.h"

namespace nvk {

KVOTrampoline::KVOTrampoline(UserDefaultsPtr store, std::string key, std::function<void()> didChange)
    : store_(std::move(store)),
      key_(std::move(key)),
      didChange_(std::make_shared<std::function<void()>>(std::move(didChange))) {
    settingsLog().assertThat(key_.find('.') == std::string::npos,
                             [&] { return "KVOTrampoline cannot observe key with dot: " + key_; });
    // The handler shares ownership of the callback and does not capture this object.
    observation_ = store_->observe(key_, [didChange = didChange_] { (*didChange)(); });
}

}  // namespace nvk
