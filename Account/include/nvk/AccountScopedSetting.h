#pragma once
// Settings that exist once per account (workspace): one declared key,
// stored under "<key>_<workspace id>" in its suite (never trimmed or
// escaped; an empty workspace ID gives "<key>_").
//
// AccountScopedSettingKey builds the account's SettingKey afresh on every
// call (nothing cached). AccountScopedSetting is the member form kept by a
// service of one account: setting(owner) fixes the account at the first
// read, from the owner's accountID(), and returns the same Setting
// afterwards. AnyAccountScopedSettingKey erases the value type.
// AccountSettingMigrationService moves values kept under unscoped keys to
// one account's keys.
//
// Keys, their functions and the migration may be used from any thread
// (they touch only the suite); an AccountScopedSetting follows its owner's
// isolation.

#include "nvk/IdentifierTags.h"
#include "nvk/SettingKey.h"
#include "nvk/Tagged.h"

#include <any>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

// An object serving one account: accountID() answers its user and
// workspace (`AccountIDProviding`, used generically).
template <class T>
concept ProvidesAccountID = requires(const T& owner) {
    { owner.accountID().workspaceID } -> std::convertible_to<Tagged<WorkspaceIDTag>>;
};

// The user-defaults key of a base key for a workspace.
inline std::string accountScopedKey(const std::string& key, const std::string& workspaceID) {
    return key + "_" + workspaceID;
}

template <class Value>
struct AccountScopedSettingKey {
    using KeyFactory = std::function<SettingKey<Value>(std::string, Value, UserDefaultsPtr)>;

    AccountScopedSettingKey(std::string baseKey, Value fallback, UserDefaultsPtr suite, KeyFactory factory)
        : key(std::move(baseKey)), defaultValue(std::move(fallback)), store(std::move(suite)),
          keyFactory(std::move(factory)) {}

    // Optional values: the default is absent and the factory takes only the
    // full key and the store.
    AccountScopedSettingKey(std::string baseKey, UserDefaultsPtr suite,
                            std::function<SettingKey<Value>(std::string, UserDefaultsPtr)> factory)
        requires IsOptionalSetting<Value>::value
        : AccountScopedSettingKey(std::move(baseKey), Value{}, std::move(suite),
                                  [factory = std::move(factory)](std::string full, Value, UserDefaultsPtr defaults) {
                                      return factory(std::move(full), std::move(defaults));
                                  }) {}

    SettingKey<Value> settingKey(const Tagged<WorkspaceIDTag>& workspaceID) const {
        return keyFactory(accountScopedKey(key, workspaceID.rawValue()), defaultValue, store);
    }
    // Removes the account's entry; other accounts and the base key stay.
    void reset(const Tagged<WorkspaceIDTag>& workspaceID) const { settingKey(workspaceID).reset(); }

    std::string key;
    Value defaultValue;
    UserDefaultsPtr store;
    KeyFactory keyFactory;
};

template <class Value>
class AccountScopedSetting {
public:
    explicit AccountScopedSetting(AccountScopedSettingKey<Value> key) : key_(std::move(key)) {}

    // The owner's account's setting, bound at the first read and kept even
    // when the owner's account changes later.
    template <ProvidesAccountID Owner>
    const Setting<Value>& setting(const Owner& owner) {
        const auto accountID = owner.accountID();
        if (!setting_) setting_.emplace(key_.settingKey(accountID.workspaceID));
        return *setting_;
    }

    const AccountScopedSettingKey<Value>& key() const { return key_; }

private:
    AccountScopedSettingKey<Value> key_;
    std::optional<Setting<Value>> setting_;
};

struct AnyAccountScopedSettingKey {
    template <class Value>
    explicit AnyAccountScopedSettingKey(AccountScopedSettingKey<Value> typed)
        : key(typed.key),
          _valueForAccountID([typed](const Tagged<WorkspaceIDTag>& workspaceID) -> std::optional<std::any> {
              return std::any(typed.settingKey(workspaceID).value());
          }),
          _resetForAccountID([typed](const Tagged<WorkspaceIDTag>& workspaceID) { typed.reset(workspaceID); }) {}

    std::string key;
    // The account's present value (the default when nothing is stored), also
    // an optional that holds nothing.
    std::function<std::optional<std::any>(const Tagged<WorkspaceIDTag>&)> _valueForAccountID;
    std::function<void(const Tagged<WorkspaceIDTag>&)> _resetForAccountID;
};

namespace AccountSettingMigrationService {
// For each base key in order: the object stored under it, when there is
// one, moves unchanged to the account's full key (overwriting it) and the
// base key is removed.
void migrate(const std::vector<std::string>& keys, const std::string& accountID, UserDefaults& store);
}  // namespace AccountSettingMigrationService

}  // namespace nvk
