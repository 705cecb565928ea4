#include "nvk/AppDirectories.h"

#include "nvk/Bundle.h"
#include "nvk/CocoaError.h"
#include "nvk/StringHelpers.h"

#include <sys/stat.h>

#include <cerrno>

namespace nvk {

namespace {

// Whether any item is at the path, a link counting as itself: a dangling
// link is an item, which creation cannot put a folder in place of.
bool itemExists(const URL& url) {
    struct stat st {};
    return ::lstat(url.path().c_str(), &st) == 0;
}

}  // namespace

std::string appFolderName(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return "com.norvik.kavel";
    // Whole characters: the installer's identifier followed by a combining
    // mark is not the installer's.
    if (hasPrefix(*bundleIdentifier, "com.norvik.kavel.installer")) return "com.norvik.kavel.installer";
    if (hasPrefix(*bundleIdentifier, "com.norvik.kavel")) return "com.norvik.kavel";
    return "com.norvik.chat";
}

std::string appFolderName() { return appFolderName(Bundle::main()->bundleIdentifier()); }

URL appendingAppFolder(const URL& directory) { return directory.appendingPathComponent(appFolderName(), true); }

URL appCachesDirectory(const FileManager& fileManager) {
    return appendingAppFolder(fileManager.url(FileManager::SearchPathDirectory::cachesDirectory,
                                              FileManager::SearchPathDomainMask::userDomainMask));
}

URL appApplicationSupportDirectory(const FileManager& fileManager) {
    return appendingAppFolder(fileManager.url(FileManager::SearchPathDirectory::applicationSupportDirectory,
                                              FileManager::SearchPathDomainMask::userDomainMask));
}

URL appDirectoryURL(const FileManager& fileManager, std::string_view pathComponent,
                    const std::optional<std::string>& appGroupIdentifier) {
    if (appGroupIdentifier) {
        auto container = fileManager.containerURL(*appGroupIdentifier);
        if (!container) raise(AppGroupUnavailableError{*appGroupIdentifier});
        return container->appendingPathComponent(pathComponent);
    }
    return appApplicationSupportDirectory(fileManager).appendingPathComponent(pathComponent);
}

bool createDirectoryIfNeeded(const FileManager& fileManager, const URL& url) {
    if (itemExists(url)) return false;
    const std::filesystem::path path = url.path();
    if (const auto parent = path.parent_path(); !parent.empty() && parent != path) {
        fileManager.createDirectory(parent, true);
    }
    // The folder itself by one mkdir: of callers racing to create it, only
    // the one whose mkdir made it hears true. Owner only (0700): these
    // folders hold the person's data.
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST) return false;
        throw fileError(errno, FileOperation::writing, path);
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

URL createAppDirectory(const FileManager& fileManager, std::string_view pathComponent,
                       const std::optional<std::string>& appGroupIdentifier) {
    URL url = appDirectoryURL(fileManager, pathComponent, appGroupIdentifier);
    createDirectoryIfNeeded(fileManager, url);
    return url;
}

URL resetAppDirectory(const FileManager& fileManager, std::string_view pathComponent,
                      const std::optional<std::string>& appGroupIdentifier) {
    URL url = appDirectoryURL(fileManager, pathComponent, appGroupIdentifier);
    if (itemExists(url)) fileManager.removeItem(url);  // a link goes, never what it points at
    createDirectoryIfNeeded(fileManager, url);
    return url;
}

URL appLogsDirectory(const FileManager& fileManager) {
    const URL library = fileManager.url(FileManager::SearchPathDirectory::libraryDirectory,
                                        FileManager::SearchPathDomainMask::userDomainMask);
    const URL logs = appendingAppFolder(library.appendingPathComponent("Logs", true));
    if (createDirectoryIfNeeded(fileManager, logs)) fileManager.setExcludedFromBackup(logs.path(), true);
    return logs;
}

}  // namespace nvk
