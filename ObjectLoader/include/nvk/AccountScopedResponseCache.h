#pragma once
// The last copy of one kind of response for one account
// (`AccountScopedResponseCache`): one file "<filename>.data" in the
// directory "<prefix>-<workspace id>" of the application's folder under
// Application Support (the user takes no part: two users of one workspace
// share it), plain or sealed, behind a SingleFileBackedCache with memory.
//
// The initializer never fails: when the directory cannot be made (also
// when the workspace identifier is not one path component, since it comes
// from the server) it reports "Error creating cache", and when the sealed
// loader cannot get its key "Error creating encrypted cache", as assertion
// failures on the given log; the cache then stores nothing and answers
// none. Operation failures are logged at error level on the cache's log,
// whose prefix is "AccountScopedResponseCache." + prefix, and thrown on.
// A sealed file that does not open is deleted (policy delete) and that one
// load throws; reset() keeps the key.
//
// Each operation holds what it runs on (the store and the log) until it
// completes, so the cache itself may be released while a caller awaits.

#include "nvk/CacheOperations.h"
#include "nvk/IdentifierTags.h"
#include "nvk/ItemFiles.h"
#include "nvk/SingleFileBackedCache.h"
#include "nvk/UnqualifiedTypeName.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class FileManager;
class KeychainBackend;
class Log;

// A user's account: the user and the workspace (`UserWorkspaceID`).
struct UserWorkspaceID {
    Tagged<UserIDTag> userID;
    Tagged<WorkspaceIDTag> workspaceID;
    friend bool operator==(const UserWorkspaceID&, const UserWorkspaceID&) = default;
};

struct AccountScopedResponseCacheEncryption {
    // Ends the app-group keychain's service name, after a dot.
    std::string keychainServiceSuffix;
    // The key's keychain entry for an account.
    std::function<std::string(const UserWorkspaceID&)> keyName;
};

namespace object_loader {

// Where the cache's pieces come from; tests replace them.
struct ResponseCacheEnvironment {
    const FileManager* fileManager = nullptr;                // the default manager when null
    std::shared_ptr<KeychainBackend> keychainBackend = nullptr;  // the default back-end when null
};

// Creates "<prefix>-<workspace>"; throws for a workspace identifier that is
// not one path component, and the file manager's errors.
URL createResponseCacheDirectory(const FileManager& fileManager, const std::string& directoryNamePrefix,
                                 const std::string& workspaceID);

// What a response cache does not need its response type for: the
// directory, the plain or sealed item files (none when either could not be
// made, reported as the cache's initializer says) and the cache's log.
class ResponseCacheCore {
public:
    ResponseCacheCore(const UserWorkspaceID& accountID, const std::string& directoryNamePrefix, const Log& log,
                      const std::optional<AccountScopedResponseCacheEncryption>& macEncryption,
                      const ResponseCacheEnvironment& environment, const std::string& itemTypeName);

    const std::shared_ptr<const ItemFiles>& files() const { return files_; }
    // Logs message with error at error level on the cache's log.
    void logError(std::string_view message, const std::exception_ptr& error) const;

private:
    std::shared_ptr<const ItemFiles> files_;
    std::shared_ptr<const Log> log_;
};

}  // namespace object_loader

template <class T>
class AccountScopedResponseCache {
public:
    using Environment = object_loader::ResponseCacheEnvironment;

    AccountScopedResponseCache(UserWorkspaceID accountID, const std::string& directoryNamePrefix,
                               const std::string& filename, const Log& log,
                               std::optional<AccountScopedResponseCacheEncryption> macEncryption,
                               Environment environment = {})
        : accountID_(std::move(accountID)),
          core_(std::make_shared<const object_loader::ResponseCacheCore>(
              accountID_, directoryNamePrefix, log, macEncryption, environment, unqualifiedTypeName<Wrapper>())) {
        if (!core_->files()) return;
        cache_ = std::make_shared<SingleFileBackedCache<T>>(
            std::make_shared<const SingleItemObjectLoader<T>>(
                std::make_shared<const object_loader::ItemFilesLoader<Wrapper>>(core_->files()), filename),
            true);
    }

    const UserWorkspaceID& accountID() const { return accountID_; }
    bool hasStore() const { return cache_ != nullptr; }

    Async<std::optional<T>> loadResponse() {
        return object_loader::reportingFailure<std::optional<T>>(
            cache_ ? std::optional(cache_->object()) : std::nullopt, reporter("Error loading response from cache"));
    }

    Async<void> cacheResponse(T response) {
        return object_loader::reportingFailure<void>(
            cache_ ? std::optional(cache_->setObject(std::move(response))) : std::nullopt,
            reporter("Error saving response to cache"));
    }

    Async<void> reset() {
        return object_loader::reportingFailure<void>(cache_ ? std::optional(cache_->removeObject()) : std::nullopt,
                                                     reporter("Error deleting response cache"));
    }

private:
    using Wrapper = SingleObjectItemWrapper<T>;

    // The reporter lives in the operation's frame until the operation
    // completes, and keeps the store the operation runs on alive with it.
    std::function<void(const std::exception_ptr&)> reporter(std::string_view message) const {
        return [core = core_, store = cache_, message](const std::exception_ptr& error) {
            core->logError(message, error);
        };
    }

    UserWorkspaceID accountID_;
    std::shared_ptr<const object_loader::ResponseCacheCore> core_;
    std::shared_ptr<SingleFileBackedCache<T>> cache_;
};

}  // namespace nvk
