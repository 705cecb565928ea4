/*
 * Moves values stored under plain keys to account-scoped keys: each old entry is removed after the
 * new one is set, and absent keys are skipped.
 */
#include "nvk/AccountScopedSetting.h"

namespace nvk {

void AccountSettingMigrationService::migrate(const std::vector<std::string>& keys, const std::string& accountID,
                                             UserDefaults& store) {
    for (const auto& key : keys) {
        auto object = store.object(key);
        if (!object) continue;
        store.set(std::move(*object), accountScopedKey(key, accountID));
        store.removeObject(key);
    }
}

}  // namespace nvk
