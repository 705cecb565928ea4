/*
 * Opens the on-disk store behind a workspace's response cache and keeps it in files_. The
 * constructor first makes the directory, then chooses plain files, or sealed files whose key is
 * kept in the app group keychain. A failure on the way is reported to the log and not thrown, so
 * files_ stays unset and the cache goes on without a store.
 */
#include "nvk/AccountScopedResponseCache.h"

#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/CocoaError.h"
#include "nvk/FileManager.h"
#include "nvk/KeychainEncryptionKeyStore.h"
#include "nvk/Log.h"

namespace nvk::object_loader {

URL createResponseCacheDirectory(const FileManager& fileManager, const std::string& directoryNamePrefix,
                                 const std::string& workspaceID) {
    const std::string name = directoryNamePrefix + "-" + workspaceID;
    // A slash would turn the name into a nested or climbing path, and a zero byte would end it
    // early in C path calls. Prefix "status" with workspace "w" gives "status-w"; with "a/b" it
    // throws before the disk is touched.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw fileError(CocoaError::fileWriteInvalidFileName, name, "A cache directory name must be one path component.");
    }
    return createAppDirectory(fileManager, name);
}

ResponseCacheCore::ResponseCacheCore(const UserWorkspaceID& accountID, const std::string& directoryNamePrefix,
                                     const Log& log,
                                     const std::optional<AccountScopedResponseCacheEncryption>& macEncryption,
                                     const ResponseCacheEnvironment& environment, const std::string& itemTypeName)
    : log_(std::make_shared<const Log>(log.withMessagePrefix("AccountScopedResponseCache." + directoryNamePrefix))) {
    const FileManager& fileManager =
        environment.fileManager ? *environment.fileManager : FileManager::defaultManager();
    std::optional<URL> directory;
    try {
        directory = createResponseCacheDirectory(fileManager, directoryNamePrefix, accountID.workspaceID.rawValue());
    } catch (...) {
        log.assertionFailure("Error creating cache", {.error = toError(std::current_exception())});
        return;
    }
    if (!macEncryption) {
        files_ = makePlainItemFiles(*directory, ObjectLoaderDecodingFailurePolicy::deleteFile(), true, "data",
                                    itemTypeName);
        return;
    }
    // A keychain error here must not fall back to plain files: files_ stays unset, and no response
    // is written unsealed.
    try {
        auto keyStore = std::make_shared<const KeychainEncryptionKeyStore>(
            appGroupKeychain(macEncryption->keychainServiceSuffix, false, environment.keychainBackend));
        files_ = makeSealedItemFiles(*directory, ObjectLoaderDecodingFailurePolicy::deleteFile(), std::move(keyStore),
                                     macEncryption->keyName(accountID), true, itemTypeName);
    } catch (...) {
        log.assertionFailure("Error creating encrypted cache", {.error = toError(std::current_exception())});
    }
}

void ResponseCacheCore::logError(std::string_view message, const std::exception_ptr& error) const {
    log_->error(std::string(message), {.error = toError(error)});
}

}  // namespace nvk::object_loader
