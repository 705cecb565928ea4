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

#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/Async.h"
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/IdentifierTags.h"
#include "nvk/SingleFileBackedCache.h"
#include "nvk/UnencryptedObjectLoader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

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
          log_(log.withMessagePrefix("AccountScopedResponseCache." + directoryNamePrefix)) {
        const FileManager& fileManager =
            environment.fileManager ? *environment.fileManager : FileManager::defaultManager();
        std::optional<URL> directory;
        try {
            directory = object_loader::createResponseCacheDirectory(fileManager, directoryNamePrefix,
                                                                    accountID_.workspaceID.rawValue());
        } catch (...) {
            log.assertionFailure("Error creating cache", {.error = toError(std::current_exception())});
            return;
        }
        std::shared_ptr<const ObjectLoader<Wrapper>> loader;
        if (macEncryption) {
            try {
                auto keyStore = std::make_shared<const KeychainEncryptionKeyStore>(
                    appGroupKeychain(macEncryption->keychainServiceSuffix, false, environment.keychainBackend));
                loader = std::make_shared<const EncryptedObjectLoader<Wrapper>>(
                    *directory, ObjectLoaderDecodingFailurePolicy::deleteFile(), std::move(keyStore),
                    macEncryption->keyName(accountID_), true);
            } catch (...) {
                log.assertionFailure("Error creating encrypted cache", {.error = toError(std::current_exception())});
                return;
            }
        } else {
            loader = std::make_shared<const UnencryptedObjectLoader<Wrapper>>(
                *directory, ObjectLoaderDecodingFailurePolicy::deleteFile(), true, "data");
        }
        cache_ = std::make_shared<SingleFileBackedCache<T>>(
            std::make_shared<const SingleItemObjectLoader<T>>(std::move(loader), filename), true);
    }

    const UserWorkspaceID& accountID() const { return accountID_; }
    bool hasStore() const { return cache_ != nullptr; }

    Async<std::optional<T>> loadResponse() {
        if (!cache_) co_return std::nullopt;
        std::optional<T> value;
        try {
            value = co_await cache_->object();
        } catch (...) {
            log_.error("Error loading response from cache", {.error = toError(std::current_exception())});
            throw;
        }
        co_return value;
    }

    Async<void> cacheResponse(T response) {
        if (!cache_) co_return;
        try {
            co_await cache_->setObject(std::move(response));
        } catch (...) {
            log_.error("Error saving response to cache", {.error = toError(std::current_exception())});
            throw;
        }
    }

    Async<void> reset() {
        if (!cache_) co_return;
        try {
            co_await cache_->removeObject();
        } catch (...) {
            log_.error("Error deleting response cache", {.error = toError(std::current_exception())});
            throw;
        }
    }

private:
    using Wrapper = SingleObjectItemWrapper<T>;

    UserWorkspaceID accountID_;
    std::shared_ptr<SingleFileBackedCache<T>> cache_;
    Log log_;
};

}  // namespace nvk
