/*
 * Resolves the standard directories and handles queries, listings, backup marks, and the creation
 * of folders and links with direct system calls. A data or cache lookup takes the configured path
 * first, then the environment, then a folder under the home, and url creates the result if asked
 * before wrapping it. Queries answer false on failure, while failed listings and creations throw
 * fileError. The methods keep no results between calls.
 */
#include "nvk/FileManager.h"

#include <algorithm>

#include "DirectoryNames.h"
#include "nvk/FileDescriptor.h"
#include "nvk/UserDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace nvk {

namespace fs = std::filesystem;

const FileManager& FileManager::defaultManager() {
    static const FileManager manager;
    return manager;
}

// A relative or empty HOME is passed over in favour of the user database; with no entry there
// either, the root stands in, so callers still get a path to build on.
fs::path FileManager::homeDirectoryForCurrentUser() const {
    if (configuration_.homeDirectory) return *configuration_.homeDirectory;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (auto home = userDatabaseHomeDirectory()) return *home;
    return "/";
}

fs::path FileManager::systemTemporaryDirectory() { return nvk::systemTemporaryDirectory(); }

URL FileManager::temporaryDirectory() const {
    if (configuration_.temporaryDirectory) return URL::fileURL(configuration_.temporaryDirectory->string(), true);
    return URL::fileURL(systemTemporaryDirectory().string(), true);
}

namespace {

// An empty value fails the same test as a relative one, since its first character is the
// terminator; both count as unset.
std::optional<fs::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

constexpr const char* kBackupAttribute = "user.xdg.robots.backup";

}  // namespace

fs::path FileManager::dataHome() const {
    if (configuration_.dataHome) return *configuration_.dataHome;
    if (auto path = absoluteEnvironmentPath("XDG_DATA_HOME")) return *path;
    return homeDirectoryForCurrentUser() / ".local" / "share";
}

fs::path FileManager::cacheHome() const {
    if (configuration_.cacheHome) return *configuration_.cacheHome;
    if (auto path = absoluteEnvironmentPath("XDG_CACHE_HOME")) return *path;
    return homeDirectoryForCurrentUser() / ".cache";
}

std::optional<URL> FileManager::containerURL(std::string_view) const { return std::nullopt; }

void FileManager::setExcludedFromBackup(const fs::path& path, bool excluded) const {
    int rc = 0;
    if (excluded) {
        rc = ::setxattr(path.c_str(), kBackupAttribute, "false", 5, 0);
    } else {
        rc = ::removexattr(path.c_str(), kBackupAttribute);
        // Clearing a mark that was not there already has the wanted result, so ENODATA counts as
        // success.
        if (rc != 0 && errno == ENODATA) rc = 0;
    }
    if (rc != 0 && errno != ENOTSUP) throw fileError(errno, FileOperation::writing, path);
}

bool FileManager::isExcludedFromBackup(const fs::path& path) const {
    // The buffer has room beyond the five bytes of the mark, so a longer value is told apart: six
    // to eight bytes give another n, and more fail with ERANGE.
    char value[8] = {};
    const ssize_t n = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value);
    return n == 5 && std::string_view(value, 5) == "false";
}

URL FileManager::url(SearchPathDirectory directory, SearchPathDomainMask domain, const std::optional<URL>&,
                     bool create) const {
    fs::path path;
    if (domain == SearchPathDomainMask::localDomainMask) {
        if (directory != SearchPathDirectory::applicationDirectory) {
            throw fileError(CocoaError::fileNoSuchFile, configuration_.localDomainRoot,
                            "The requested directory is not available in the local domain.");
        }
        path = configuration_.localDomainRoot / "Applications";
    } else {
        const fs::path home = homeDirectoryForCurrentUser();
        switch (directory) {
        case SearchPathDirectory::applicationDirectory: path = home / "Applications"; break;
        case SearchPathDirectory::libraryDirectory:
        case SearchPathDirectory::applicationSupportDirectory: path = dataHome(); break;
        case SearchPathDirectory::cachesDirectory: path = cacheHome(); break;
        }
    }
    if (create) createDirectory(path, true);
    return URL::fileURL(path.string(), true);
}

bool FileManager::fileExists(const fs::path& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// isDirectory is written only when the item exists; after false it still holds what the caller put
// there.
bool FileManager::fileExists(const fs::path& path, bool& isDirectory) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// access checks with the real user and group IDs, and a folder can pass too: there X_OK means it
// may be searched.
bool FileManager::isReadableFile(const fs::path& path) const { return ::access(path.c_str(), R_OK) == 0; }
bool FileManager::isWritableFile(const fs::path& path) const { return ::access(path.c_str(), W_OK) == 0; }
bool FileManager::isExecutableFile(const fs::path& path) const { return ::access(path.c_str(), X_OK) == 0; }

std::vector<std::string> FileManager::contentsOfDirectory(const fs::path& path) const {
    // O_DIRECTORY makes a path to anything else fail with ENOTDIR, which the error table reports
    // as fileReadNoSuchFile.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw fileError(errno, FileOperation::reading, path);
    // Sorted as the platform's own file systems list a folder, so a listing
    // never depends on how this file system happens to store it.
    auto names = detail::directoryNames(fd.get(), path);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<URL> FileManager::contentsOfDirectory(const URL& url) const {
    const fs::path base = url.path();
    std::vector<URL> urls;
    for (const auto& name : contentsOfDirectory(base)) urls.push_back(URL::fileURL((base / name).string()));
    return urls;
}

void FileManager::createDirectory(const fs::path& path, bool withIntermediateDirectories,
                                  std::optional<fs::perms> permissions) const {
    const mode_t mode = permissions ? static_cast<mode_t>(*permissions) & 07777 : 0755;
    if (withIntermediateDirectories) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return;
            throw fileError(EEXIST, FileOperation::writing, path);
        }
        // Missing parents are made from the top down with the default mode, as permissions go to
        // the last folder only: for /a/b/c with just /a present, /a/b comes first. The comparison
        // with path stops at the root, which is its own parent; an empty parent means the current
        // folder.
        const fs::path parent = path.parent_path();
        if (!parent.empty() && parent != path) createDirectory(parent, true);
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        // Saved because the stat below may overwrite errno before the error is thrown.
        const int error = errno;
        if (error == EEXIST && withIntermediateDirectories) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;  // made meanwhile
        }
        throw fileError(error, FileOperation::writing, path);
    }
    // mkdir filters the mode through the umask, so requested permissions are set again: 0777 under
    // umask 022 would otherwise end as 0755.
    if (permissions) ::chmod(path.c_str(), mode);
}

void FileManager::createSymbolicLink(const fs::path& path, const fs::path& destination) const {
    if (::symlink(destination.c_str(), path.c_str()) != 0) throw fileError(errno, FileOperation::writing, path);
}

fs::path FileManager::destinationOfSymbolicLink(const fs::path& path) const {
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete and is doubled for another try: a 300-byte target fills 256 bytes, then fits in
    // 512.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) throw fileError(errno, FileOperation::reading, path);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace nvk
