#include "nvk/FileManager.h"

#include "nvk/UUID.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace nvk {

namespace fs = std::filesystem;

namespace {

bool itemExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A hidden, unused name next to item, on the same file system.
fs::path siblingOf(const fs::path& item, const char* suffix = FileManager::kPartialItemSuffix) {
    std::string name = item.filename().string().substr(0, 100);
    return item.parent_path() / ("." + name + "." + UUID().uuidString() + suffix);
}

void removeQuietly(const FileManager& manager, const fs::path& path) {
    if (!itemExists(path)) return;
    try {
        manager.removeItem(path);
    } catch (const Error&) {
        // Best effort: the caller reports the error that got it here.
    }
}

bool flagUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

void FileManager::moveItem(const fs::path& source, const fs::path& destination) const {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (flagUnsupported(error)) {
        if (itemExists(destination)) throw fileError(EEXIST, FileOperation::writing, destination);
        if (::rename(source.c_str(), destination.c_str()) == 0) return;
        error = errno;
    }
    if (error == EXDEV) {
        copyItem(source, destination);
        try {
            removeItem(source);
        } catch (const Error&) {
            removeQuietly(*this, destination);
            throw;
        }
        return;
    }
    if (error == EEXIST || error == ENOTEMPTY) throw fileError(error, FileOperation::writing, destination);
    throw fileError(error, FileOperation::writing, source);
}

fs::path FileManager::replaceItemAt(const fs::path& originalItem, const fs::path& newItem,
                                    const std::optional<std::string>& backupItemName,
                                    ItemReplacementOptions options) const {
    if (!itemExists(originalItem)) {
        if (errno != ENOENT) throw fileError(errno, FileOperation::writing, originalItem);
        moveItem(newItem, originalItem);
        return originalItem;
    }
    if (!itemExists(newItem)) throw fileError(errno, FileOperation::writing, newItem);

    // Where the original ends up once the new item is in its place.
    fs::path displaced;
    if (::renameat2(AT_FDCWD, newItem.c_str(), AT_FDCWD, originalItem.c_str(), RENAME_EXCHANGE) == 0) {
        displaced = newItem;
    } else if (const int error = errno; error == EXDEV) {
        // Bring the new item onto the original's file system first.
        const fs::path local = siblingOf(originalItem);
        copyItem(newItem, local);
        try {
            replaceItemAt(originalItem, local, backupItemName, options);
        } catch (const Error&) {
            removeQuietly(*this, local);
            throw;
        }
        removeQuietly(*this, newItem);
        return originalItem;
    } else if (flagUnsupported(error)) {
        // Named apart from a partial copy: a process killed between the two
        // renames leaves a complete original that can be put back.
        displaced = siblingOf(originalItem, kDisplacedItemSuffix);
        if (::rename(originalItem.c_str(), displaced.c_str()) != 0) {
            throw fileError(errno, FileOperation::writing, originalItem);
        }
        if (::rename(newItem.c_str(), originalItem.c_str()) != 0) {
            const int moveError = errno;
            ::rename(displaced.c_str(), originalItem.c_str());
            throw fileError(moveError, FileOperation::writing, originalItem);
        }
    } else {
        throw fileError(error, FileOperation::writing, originalItem);
    }

    if (backupItemName && contains(options, ItemReplacementOptions::withoutDeletingBackupItem)) {
        const fs::path backup = originalItem.parent_path() / *backupItemName;
        removeQuietly(*this, backup);
        if (::rename(displaced.c_str(), backup.c_str()) == 0) return originalItem;
    }
    removeQuietly(*this, displaced);
    return originalItem;
}

fs::path FileManager::copyItemReplacing(const fs::path& source, const fs::path& destination) const {
    const fs::path partial = siblingOf(destination);
    copyItem(source, partial);
    try {
        replaceItemAt(destination, partial);
    } catch (const Error&) {
        removeQuietly(*this, partial);
        throw;
    }
    return destination;
}

URL FileManager::copyItemReplacing(const URL& source, const URL& destination) const {
    copyItemReplacing(fs::path(source.path()), fs::path(destination.path()));
    return destination;
}

}  // namespace nvk
