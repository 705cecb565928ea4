#include "nvk/FileManager.h"

#include "nvk/UUID.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace nvk {

namespace fs = std::filesystem;

namespace {

bool itemExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

constexpr std::size_t kUUIDTextBytes = 36;

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A UUID's standard text: 8-4-4-4-12 upper-case hexadecimal digits.
bool isUUIDText(std::string_view text) {
    if (text.size() != kUUIDTextBytes) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isUpperHex(text[i])) return false;
    }
    return true;
}

std::string_view headOf(std::string_view name) {
    if (name.size() <= FileManager::kHiddenSiblingHeadBytes) return name;
    std::size_t end = FileManager::kHiddenSiblingHeadBytes;
    // Not inside a UTF-8 sequence: back over at most three continuation bytes.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80; ++i) --end;
    return name.substr(0, end);
}

// A new hidden sibling folder beside item, on the same file system; returns
// where the item goes inside it.
fs::path makeHiddenSibling(const fs::path& path, const char* suffix) {
    // A folder's path may end in a separator: the item is still the folder.
    const fs::path item = path.has_filename() ? path : path.parent_path();
    const fs::path name = item.filename();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path folder = item.parent_path() / FileManager::hiddenSiblingName(name.string(), suffix);
        if (::mkdir(folder.c_str(), 0700) == 0) return folder / name;
        if (errno != EEXIST) throw fileError(errno, FileOperation::writing, folder);
    }
    throw fileError(EEXIST, FileOperation::writing, item);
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

std::string FileManager::hiddenSiblingName(std::string_view itemName, std::string_view suffix) {
    return "." + std::string(headOf(itemName)) + "." + UUID().uuidString() + std::string(suffix);
}

std::optional<std::string> FileManager::hiddenSiblingHead(std::string_view siblingName, std::string_view suffix) {
    // "." head "." UUID suffix, with a head of at least one byte.
    if (siblingName.size() < 1 + 1 + 1 + kUUIDTextBytes + suffix.size() || siblingName.front() != '.' ||
        !siblingName.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::size_t uuidAt = siblingName.size() - suffix.size() - kUUIDTextBytes;
    if (!isUUIDText(siblingName.substr(uuidAt, kUUIDTextBytes)) || siblingName[uuidAt - 1] != '.') return std::nullopt;
    const std::string_view head = siblingName.substr(1, uuidAt - 2);
    if (head.size() > kHiddenSiblingHeadBytes) return std::nullopt;
    return std::string(head);
}

bool FileManager::isHiddenSiblingHeadOf(std::string_view head, std::string_view itemName) {
    return !head.empty() && headOf(itemName) == head;
}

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

    // Where the original ends up once the new item is in its place, and the
    // hidden sibling holding it when this call made one.
    fs::path displaced;
    fs::path displacedFolder;
    if (::renameat2(AT_FDCWD, newItem.c_str(), AT_FDCWD, originalItem.c_str(), RENAME_EXCHANGE) == 0) {
        displaced = newItem;
    } else if (const int error = errno; error == EXDEV) {
        // Bring the new item onto the original's file system first.
        const fs::path local = makeHiddenSibling(originalItem, kPartialItemSuffix);
        try {
            copyItem(newItem, local);
            replaceItemAt(originalItem, local, backupItemName, options);
        } catch (const Error&) {
            removeQuietly(*this, local.parent_path());
            throw;
        }
        removeQuietly(*this, local.parent_path());
        removeQuietly(*this, newItem);
        return originalItem;
    } else if (flagUnsupported(error)) {
        // Set aside apart from a partial copy, under its own name: a process
        // killed between the two renames leaves a complete original that
        // can be put back.
        displaced = makeHiddenSibling(originalItem, kDisplacedItemSuffix);
        displacedFolder = displaced.parent_path();
        if (::rename(originalItem.c_str(), displaced.c_str()) != 0) {
            const int moveError = errno;
            ::rmdir(displacedFolder.c_str());
            throw fileError(moveError, FileOperation::writing, originalItem);
        }
        if (::rename(newItem.c_str(), originalItem.c_str()) != 0) {
            const int moveError = errno;
            if (::rename(displaced.c_str(), originalItem.c_str()) == 0) ::rmdir(displacedFolder.c_str());
            throw fileError(moveError, FileOperation::writing, originalItem);
        }
    } else {
        throw fileError(error, FileOperation::writing, originalItem);
    }

    if (backupItemName && contains(options, ItemReplacementOptions::withoutDeletingBackupItem)) {
        const fs::path backup = originalItem.parent_path() / *backupItemName;
        removeQuietly(*this, backup);
        if (::rename(displaced.c_str(), backup.c_str()) == 0) {
            if (!displacedFolder.empty()) ::rmdir(displacedFolder.c_str());
            return originalItem;
        }
    }
    removeQuietly(*this, displacedFolder.empty() ? displaced : displacedFolder);
    return originalItem;
}

fs::path FileManager::copyItemReplacing(const fs::path& source, const fs::path& destination) const {
    const fs::path partial = makeHiddenSibling(destination, kPartialItemSuffix);
    try {
        copyItem(source, partial);
        replaceItemAt(destination, partial);
    } catch (const Error&) {
        removeQuietly(*this, partial.parent_path());
        throw;
    }
    // Empty now, or holding the old item the exchange put there.
    removeQuietly(*this, partial.parent_path());
    return destination;
}

URL FileManager::copyItemReplacing(const URL& source, const URL& destination) const {
    copyItemReplacing(fs::path(source.path()), fs::path(destination.path()));
    return destination;
}

}  // namespace nvk
