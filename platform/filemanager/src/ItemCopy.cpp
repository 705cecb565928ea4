#include "nvk/FileManager.h"

#include "DirectoryNames.h"
#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace nvk {

namespace fs = std::filesystem;

namespace {

// Permission bits a copy keeps: set-user- and set-group-ID are dropped, so
// a copy made by a privileged user never hands out its privileges.
constexpr mode_t kKeptFileBits = 0777;
constexpr mode_t kKeptDirectoryBits = 0777 | S_ISVTX;

std::array<timespec, 2> timesOf(const struct stat& st) { return {st.st_atim, st.st_mtim}; }

bool fallsBackToReadWrite(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

void copyBytesByReadWrite(int in, int out, const fs::path& source, const fs::path& destination) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fileError(errno, FileOperation::reading, source);
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw fileError(errno, FileOperation::writing, destination);
            }
            written += w;
        }
    }
}

void copyFile(const fs::path& source, const struct stat& st, const fs::path& destination, bool& created) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) throw fileError(errno, FileOperation::reading, source);
    FileDescriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) throw fileError(errno, FileOperation::writing, destination);
    created = true;

    bool copied = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n > 0) {
            copied = true;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (!copied && fallsBackToReadWrite(errno)) {
            copyBytesByReadWrite(in.get(), out.get(), source, destination);
            break;
        }
        throw fileError(errno, FileOperation::writing, destination);
    }
    const auto times = timesOf(st);
    if (::fchmod(out.get(), st.st_mode & kKeptFileBits) != 0 || ::futimens(out.get(), times.data()) != 0) {
        throw fileError(errno, FileOperation::writing, destination);
    }
    if (::close(out.release()) != 0) throw fileError(errno, FileOperation::writing, destination);
}

// created tells whether destination was made, so a failed top-level copy
// removes only what it made itself.
void copyTree(const fs::path& source, const fs::path& destination, bool& created) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) throw fileError(errno, FileOperation::reading, source);
    const auto times = timesOf(st);

    if (S_ISREG(st.st_mode)) {
        copyFile(source, st, destination, created);
    } else if (S_ISLNK(st.st_mode)) {
        const fs::path target = FileManager::defaultManager().destinationOfSymbolicLink(source);
        if (::symlink(target.c_str(), destination.c_str()) != 0) {
            throw fileError(errno, FileOperation::writing, destination);
        }
        created = true;
        ::utimensat(AT_FDCWD, destination.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdir(destination.c_str(), 0700) != 0) throw fileError(errno, FileOperation::writing, destination);
        created = true;
        std::vector<std::string> names;
        {
            FileDescriptor fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd) throw fileError(errno, FileOperation::reading, source);
            names = detail::directoryNames(fd.get(), source);
        }
        for (const auto& name : names) {
            bool childCreated = false;
            copyTree(source / name, destination / name, childCreated);
        }
        // Modes last: a read-only directory is filled before it becomes so.
        if (::chmod(destination.c_str(), st.st_mode & kKeptDirectoryBits) != 0 ||
            ::utimensat(AT_FDCWD, destination.c_str(), times.data(), 0) != 0) {
            throw fileError(errno, FileOperation::writing, destination);
        }
    } else {
        throw fileError(CocoaError::fileReadUnknown, source,
                        "The item \u201C" + source.filename().string() +
                            "\u201D couldn\u2019t be copied because it is not a file, folder or link.");
    }
}

bool isWithin(const fs::path& candidate, const fs::path& directory) {
    auto c = candidate.begin();
    for (auto d = directory.begin(); d != directory.end(); ++d, ++c) {
        if (d->empty()) continue;
        if (c == candidate.end() || *c != *d) return false;
    }
    return true;
}

}  // namespace

void FileManager::copyItem(const fs::path& source, const fs::path& destination) const {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) throw fileError(EEXIST, FileOperation::writing, destination);
    if (::lstat(source.c_str(), &st) != 0) throw fileError(errno, FileOperation::reading, source);
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        const fs::path from = fs::canonical(source, ec);
        const fs::path into = fs::weakly_canonical(fs::absolute(destination).parent_path(), ec);
        if (!ec && isWithin(into, from)) {
            throw fileError(CocoaError::fileWriteUnknown, destination,
                            "The folder \u201C" + source.filename().string() +
                                "\u201D couldn\u2019t be copied into itself.");
        }
    }
    bool created = false;
    try {
        copyTree(source, destination, created);
    } catch (...) {
        if (created) {
            try {
                removeItem(destination);
            } catch (const Error&) {
                // The copy's own error is the one worth reporting.
            }
        }
        throw;
    }
}

}  // namespace nvk
