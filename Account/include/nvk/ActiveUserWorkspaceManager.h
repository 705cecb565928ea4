#pragma once
// The process-wide selection of the active (user, workspace) pair,
// persisted in the standard user defaults under "activeUserWorkspaceID"
// (the pair as JSON); the older "activeAccountID" (a workspace ID without
// user) is taken over once at start-up for the user the older current-user
// record names, and removed. Both keys reset on logout. Main executor only.

#include "nvk/Account.h"
#include "nvk/AccountManagerProtocol.h"
#include "nvk/AnyPublisher.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/JSONSetting.h"
#include "nvk/Never.h"
#include "nvk/SettingKey.h"
#include "nvk/UserWorkspaceIDCoding.h"
#include "nvk/AccountStatusResponseCacheStore.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class ActiveUserWorkspaceManager {
public:
    virtual ~ActiveUserWorkspaceManager() = default;

    virtual std::optional<UserWorkspaceID> activeUserWorkspaceID() const = 0;
    // The current selection first, then each change.
    virtual AnyPublisher<std::optional<UserWorkspaceID>, Never> activeUserWorkspaceIDPublisher() const = 0;
    // The selected workspace while the selection is the user's, else none;
    // repeats dropped.
    virtual AnyPublisher<std::optional<WorkspaceID>, Never> activeWorkspaceIDPublisher(const UserID& userID) const;
    // The user's active account from the manager's list; repeats dropped.
    virtual AnyPublisher<std::optional<Account>, Never> activeAccountPublisher(const UserID& userID) const = 0;
    virtual void setActiveUserWorkspaceID(const std::optional<UserWorkspaceID>& value) = 0;
    // Clears the selection when it is the user's.
    virtual void clearActiveUserWorkspaceIDForUser(const UserID& userID) = 0;
    virtual void clearActiveUserWorkspaceID() = 0;

    std::optional<UserWorkspaceID> activeUserWorkspaceID(const UserID& userID) const;
    std::optional<WorkspaceID> activeWorkspaceID(const UserID& userID) const;
};

class DefaultActiveUserWorkspaceManager final : public ActiveUserWorkspaceManager {
public:
    struct Dependencies {
        // A user's account manager.
        std::function<std::shared_ptr<AccountManagerProtocol>(const UserID&)> accountManagerFactory;
        // The user an older workspace-only selection is attributed to.
        std::function<std::optional<UserID>()> currentUserIDForMigration;
        // The standard suite when null.
        UserDefaultsPtr store = nullptr;
    };

    static constexpr const char* activeUserWorkspaceIDKey = "activeUserWorkspaceID";
    static constexpr const char* legacyActiveAccountIDKey = "activeAccountID";

    explicit DefaultActiveUserWorkspaceManager(Dependencies dependencies);

    using ActiveUserWorkspaceManager::activeUserWorkspaceID;
    using ActiveUserWorkspaceManager::activeWorkspaceID;

    std::optional<UserWorkspaceID> activeUserWorkspaceID() const override { return subject_.value(); }
    AnyPublisher<std::optional<UserWorkspaceID>, Never> activeUserWorkspaceIDPublisher() const override;
    AnyPublisher<std::optional<WorkspaceID>, Never> activeWorkspaceIDPublisher(const UserID& userID) const override;
    AnyPublisher<std::optional<Account>, Never> activeAccountPublisher(const UserID& userID) const override;
    void setActiveUserWorkspaceID(const std::optional<UserWorkspaceID>& value) override {
        setActiveUserWorkspaceID(value, true);
    }
    void clearActiveUserWorkspaceIDForUser(const UserID& userID) override;
    void clearActiveUserWorkspaceID() override { setActiveUserWorkspaceID(std::nullopt, true); }

    // The one place the selection changes; an unchanged value changes,
    // logs and writes nothing.
    void setActiveUserWorkspaceID(const std::optional<UserWorkspaceID>& value, bool logChange);

    using PersistedSelection = SettingKey<std::optional<JSONSetting<UserWorkspaceID>>>;
    const PersistedSelection& persistedActiveUserWorkspaceID() const { return persistedActiveUserWorkspaceID_; }
    const SettingKey<std::optional<std::string>>& persistedLegacyWorkspaceID() const {
        return persistedLegacyWorkspaceID_;
    }

private:
    std::optional<UserWorkspaceID> readPersistedSelection();
    void writePersistedSelection(const std::optional<UserWorkspaceID>& value);

    Dependencies dependencies_;
    CurrentValueSubject<std::optional<UserWorkspaceID>, Never> subject_{std::nullopt};
    PersistedSelection persistedActiveUserWorkspaceID_;
    SettingKey<std::optional<std::string>> persistedLegacyWorkspaceID_;
};

}  // namespace nvk
