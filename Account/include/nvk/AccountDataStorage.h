#pragma once
// Each account's data directory: "workspace-data/<user>__<workspace>"
// under the application's folder in the application-support directory
// (XDG data home), optionally with one subdirectory.
//
// The identifiers come from the server, so a directory name is made safe
// before it reaches the file system: "%", "/" and NUL are percent-encoded
// and a name that is "." or ".." has its dots encoded. Ordinary
// identifiers keep their names, and no identifier can leave the
// "workspace-data" folder. The joined form cannot tell where one
// identifier ends: "ann__x" in "ws" and "ann" in "x__ws" share a directory,
// as do "a_" in "b" and "a" in "_b". Two accounts get distinct directories
// when every identifier of theirs is free of "__" and neither starts nor
// ends with "_" (then the only "__" in the name is the one joining them);
// the account layer's identifiers are of that kind, and nothing else is
// promised.

#include "nvk/Account.h"
#include "nvk/AccountScopedResponseCache.h"
#include "nvk/FileManager.h"
#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class AccountDataStorage {
public:
    virtual ~AccountDataStorage() = default;
    // Created with its parents when missing; throws the file manager's error.
    virtual URL createDirectoryIfNeeded() const = 0;
    virtual URL createDirectoryIfNeeded(std::string_view subdirectory) const = 0;
    virtual URL directoryURL() const = 0;
    // An empty name gives the data directory itself.
    virtual URL directoryURL(std::string_view subdirectory) const = 0;
};

class DefaultAccountDataStorage final : public AccountDataStorage {
public:
    explicit DefaultAccountDataStorage(UserWorkspaceID userWorkspaceID,
                                       const FileManager& fileManager = FileManager::defaultManager())
        : userWorkspaceID_(std::move(userWorkspaceID)), fileManager_(&fileManager) {}

    URL createDirectoryIfNeeded() const override { return createDirectoryIfNeeded(""); }
    URL createDirectoryIfNeeded(std::string_view subdirectory) const override;
    URL directoryURL() const override { return directoryURL(""); }
    URL directoryURL(std::string_view subdirectory) const override;

    const UserWorkspaceID& userWorkspaceID() const noexcept { return userWorkspaceID_; }

private:
    std::string relativePath(std::string_view subdirectory) const;

    UserWorkspaceID userWorkspaceID_;
    const FileManager* fileManager_;
};

// One safe directory name (see above).
std::string safeDirectoryName(std::string_view name);

// "<first>__<second>", or first alone.
std::string composedAccountUserID(std::string_view first, const std::optional<std::string>& second);

struct AccountNormalizedUserIDTag {};
using NormalizedUserID = Tagged<AccountNormalizedUserIDTag>;
// The account's user ID; for a personal account the part before the first
// "__" (empty pieces dropped). None without a user ID.
std::optional<NormalizedUserID> normalizedUserID(const Account& account);

}  // namespace nvk
