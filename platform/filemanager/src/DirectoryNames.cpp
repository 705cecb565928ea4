/*
 * Lists an open directory through a duplicate of the caller's descriptor.
 */
#include "DirectoryNames.h"

#include "nvk/CocoaError.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace nvk::detail {

std::vector<std::string> directoryNames(int dirFd, const std::filesystem::path& path) {
    // closedir closes the descriptor its stream owns, so the stream gets a duplicate; both share
    // one read position, hence the rewind.
    const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) throw fileError(errno, FileOperation::reading, path);
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        const int error = errno;
        ::close(own);
        throw fileError(error, FileOperation::reading, path);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) throw fileError(readError, FileOperation::reading, path);
    return names;
}

}  // namespace nvk::detail
