#include "nvk/FileManager.h"

#include "DirectoryNames.h"
#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nvk {

namespace fs = std::filesystem;

namespace {

// Removes the entry name of the directory parentFd (AT_FDCWD for a path),
// without following links. A directory of ours that we may not read or
// write is opened up first: it is about to go away.
void removeEntry(int parentFd, const std::string& name, const fs::path& path) {
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw fileError(errno, FileOperation::writing, path);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) throw fileError(errno, FileOperation::writing, path);
        return;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // Not through a link that took the folder's place since fstatat.
        ::fchmodat(parentFd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    {
        FileDescriptor fd(
            ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) throw fileError(errno, FileOperation::writing, path);
        for (const auto& child : detail::directoryNames(fd.get(), path)) removeEntry(fd.get(), child, path / child);
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) throw fileError(errno, FileOperation::writing, path);
}

}  // namespace

void FileManager::removeItem(const fs::path& path) const {
    // "dir/" would name what a link called dir points to.
    fs::path item = path;
    while (item.has_parent_path() && !item.has_filename()) item = item.parent_path();
    removeEntry(AT_FDCWD, item.string(), path);
}

}  // namespace nvk
