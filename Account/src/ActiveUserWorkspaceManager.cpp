/*
 * Holds the single active pair of user and workspace, publishes it and mirrors it in user
 * defaults. Queries and publishers for one user see another user's selection as none. Construction
 * restores the stored pair, or builds one from the older key that held a workspace alone, and
 * feeds it through setActiveUserWorkspaceID. Later changes take the same path, which drops
 * repeats, then logs, stores and publishes in that order.
 */
#include "nvk/ActiveUserWorkspaceManager.h"

#include "nvk/AccountLog.h"
#include "nvk/CombineLatest.h"
#include "nvk/Map.h"

namespace nvk {

namespace {
const LogCallSite kSelectionSite("Account/ActiveUserWorkspaceManager", 0, "setActiveUserWorkspaceID(_:logChange:)");
}  // namespace

std::optional<UserWorkspaceID> ActiveUserWorkspaceManager::activeUserWorkspaceID(const UserID& userID) const {
    auto current = activeUserWorkspaceID();
    if (current && current->userID == userID) return current;
    return std::nullopt;
}

std::optional<WorkspaceID> ActiveUserWorkspaceManager::activeWorkspaceID(const UserID& userID) const {
    if (const auto selection = activeUserWorkspaceID(userID)) return selection->workspaceID;
    return std::nullopt;
}

AnyPublisher<std::optional<WorkspaceID>, Never> ActiveUserWorkspaceManager::activeWorkspaceIDPublisher(
    const UserID& userID) const {
    auto mapped = map(activeUserWorkspaceIDPublisher(),
                      [userID](const std::optional<UserWorkspaceID>& selection) -> std::optional<WorkspaceID> {
                          if (selection && selection->userID == userID) return selection->workspaceID;
                          return std::nullopt;
                      });
    // Needed because changes between other users' selections all map to none: for u2, going from
    // no selection to u1's workspace would otherwise send none twice.
    return eraseToAnyPublisher(removeDuplicates(std::move(mapped)));
}

// The keys read the store from dependencies_, as the parameter has been moved from, so
// dependencies_ must be declared before them in the class.
DefaultActiveUserWorkspaceManager::DefaultActiveUserWorkspaceManager(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      persistedActiveUserWorkspaceID_(PersistedSelection::optionalRawValueKey(
          activeUserWorkspaceIDKey, dependencies_.store ? dependencies_.store : UserDefaults::standard())),
      persistedLegacyWorkspaceID_(SettingKey<std::optional<std::string>>::optionalKey(
          legacyActiveAccountIDKey, dependencies_.store ? dependencies_.store : UserDefaults::standard())) {
    // Restoring is not logged. The pair read is already in the store, so the setter's own write
    // finds nothing to change.
    setActiveUserWorkspaceID(readPersistedSelection(), false);
}

std::optional<UserWorkspaceID> DefaultActiveUserWorkspaceManager::readPersistedSelection() {
    std::optional<UserWorkspaceID> result;
    // The newer key wins; the older one is read only when no pair is stored.
    if (const auto stored = persistedActiveUserWorkspaceID_.value()) {
        result = stored->value;
    } else {
        const auto legacy = persistedLegacyWorkspaceID_.value();
        if (!legacy) return std::nullopt;
        const auto user = dependencies_.currentUserIDForMigration ? dependencies_.currentUserIDForMigration()
                                                                  : std::nullopt;
        // Kept for a later start when nobody can be named.
        if (!user) return std::nullopt;
        result = UserWorkspaceID{*user, WorkspaceID(*legacy)};
        // The pair is stored before the older key is cleared below, so the selection is under at
        // least one key throughout.
        writePersistedSelection(result);
    }
    // Reached only with a pair in hand; the early returns above leave the older key alone.
    if (persistedLegacyWorkspaceID_.value()) persistedLegacyWorkspaceID_.setValue(std::nullopt);
    return result;
}

void DefaultActiveUserWorkspaceManager::writePersistedSelection(const std::optional<UserWorkspaceID>& value) {
    const auto stored = persistedActiveUserWorkspaceID_.value();
    const std::optional<UserWorkspaceID> current = stored ? std::optional<UserWorkspaceID>(stored->value) : std::nullopt;
    // Skips the write when the store already holds this value, including when both are empty.
    if (current == value) return;
    persistedActiveUserWorkspaceID_.setValue(value ? std::optional<JSONSetting<UserWorkspaceID>>(*value) : std::nullopt);
}

AnyPublisher<std::optional<UserWorkspaceID>, Never> DefaultActiveUserWorkspaceManager::activeUserWorkspaceIDPublisher()
    const {
    return eraseToAnyPublisher(subject_);
}

AnyPublisher<std::optional<WorkspaceID>, Never> DefaultActiveUserWorkspaceManager::activeWorkspaceIDPublisher(
    const UserID& userID) const {
    // The qualified name runs the base version; an unqualified call would recurse without end.
    return ActiveUserWorkspaceManager::activeWorkspaceIDPublisher(userID);
}

AnyPublisher<std::optional<Account>, Never> DefaultActiveUserWorkspaceManager::activeAccountPublisher(
    const UserID& userID) const {
    const auto manager = dependencies_.accountManagerFactory(userID);
    // Either side changing repeats the lookup, so an account that joins the list after its
    // workspace was selected is still found.
    auto paired = combineLatest(activeWorkspaceIDPublisher(userID), manager->accountsPublisher()->publisher());
    auto mapped = map(std::move(paired), [](const auto& pair) -> std::optional<Account> {
        const auto& [workspaceID, accounts] = pair;
        if (!workspaceID) return std::nullopt;
        for (const auto& account : accounts) {
            if (account.workspaceID == *workspaceID) return account;
        }
        // The selected workspace is not in the list, which reads the same as no selection.
        return std::nullopt;
    });
    return eraseToAnyPublisher(removeDuplicates(std::move(mapped)));
}

void DefaultActiveUserWorkspaceManager::clearActiveUserWorkspaceIDForUser(const UserID& userID) {
    const auto current = subject_.value();
    // Another user's selection is left as it is.
    if (current && current->userID == userID) setActiveUserWorkspaceID(std::nullopt, true);
}

void DefaultActiveUserWorkspaceManager::setActiveUserWorkspaceID(const std::optional<UserWorkspaceID>& value,
                                                                 bool logChange) {
    // Repeats stop here, before any log line, write or send.
    if (subject_.value() == value) return;
    if (logChange) {
        accountLog().info(value ? "Active workspace set: " + value->workspaceID.rawValue() +
                                      ", user: " + value->userID.rawValue()
                                : std::string("Active workspace set: nil"),
                          {}, kSelectionSite);
    }
    // Stored before it is published, so a subscriber that reads the defaults finds the new value.
    writePersistedSelection(value);
    subject_.send(value);
}

}  // namespace nvk
