#pragma once
// Settings that exist once per signed-in person: one declared key, stored
// under "<key>_<user id>" in its suite (never trimmed or escaped).
//
// UserScopedSettingKey builds the person's SettingKey afresh on every call
// (nothing cached). UserScopedSetting is the member form kept by a service
// of one person: its setting(owner) fixes the person at the first read,
// from the owner's userID, and returns the same Setting afterwards.
// AnyUserScopedSettingKey erases the value type, for handling one person's
// values of several keys together.
//
// Keys and their functions may be used from any thread (they touch only
// the suite); a UserScopedSetting follows its owner's isolation.

#include "nvk/SettingKey.h"
#include "nvk/User.h"
#include "nvk/UserManager.h"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace nvk {

// The user-defaults key of base key for a person.
inline std::string userScopedKey(const std::string& key, const UserID& userID) {
    return key + "_" + userID.rawValue();
}

template <class Value>
struct UserScopedSettingKey {
    using KeyFactory = std::function<SettingKey<Value>(std::string, Value, UserDefaultsPtr)>;

    UserScopedSettingKey(std::string baseKey, Value fallback, UserDefaultsPtr suite, KeyFactory factory)
        : key(std::move(baseKey)), defaultValue(std::move(fallback)), store(std::move(suite)),
          keyFactory(std::move(factory)) {}

    // Optional values: the default is absent and the factory takes only the
    // scoped key and the store.
    UserScopedSettingKey(std::string baseKey, UserDefaultsPtr suite,
                         std::function<SettingKey<Value>(std::string, UserDefaultsPtr)> factory)
        requires IsOptionalSetting<Value>::value
        : UserScopedSettingKey(std::move(baseKey), Value{}, std::move(suite),
                               [factory = std::move(factory)](std::string scoped, Value, UserDefaultsPtr defaults) {
                                   return factory(std::move(scoped), std::move(defaults));
                               }) {}

    SettingKey<Value> settingKey(const UserID& userID) const {
        return keyFactory(userScopedKey(key, userID), defaultValue, store);
    }
    // Removes the person's entry; the next read gives the default.
    void reset(const UserID& userID) const { settingKey(userID).reset(); }

    std::string key;
    Value defaultValue;
    UserDefaultsPtr store;
    KeyFactory keyFactory;
};

template <class Value>
class UserScopedSetting {
public:
    explicit UserScopedSetting(UserScopedSettingKey<Value> key) : key_(std::move(key)) {}

    // The owner's person's setting, built at the first read and kept.
    const Setting<Value>& setting(const UserIDProviding& owner) {
        const auto userID = owner.userID();
        if (!setting_) setting_.emplace(key_.settingKey(userID));
        return *setting_;
    }

    const UserScopedSettingKey<Value>& key() const { return key_; }

private:
    UserScopedSettingKey<Value> key_;
    std::optional<Setting<Value>> setting_;
};

struct AnyUserScopedSettingKey {
    template <class Value>
    explicit AnyUserScopedSettingKey(UserScopedSettingKey<Value> typed)
        : key(typed.key),
          _valueForUserID([typed](const UserID& userID) -> std::any { return typed.settingKey(userID).value(); }),
          _resetForUserID([typed](const UserID& userID) { typed.reset(userID); }) {}

    std::string key;
    // The person's present value (the default when nothing is stored).
    std::function<std::any(const UserID&)> _valueForUserID;
    std::function<void(const UserID&)> _resetForUserID;
};

}  // namespace nvk
