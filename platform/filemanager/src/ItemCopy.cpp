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

// The error of an item that is no longer the one the copy listed (another
// program replaced it while the copy ran).
Error changedError(const fs::path& source) {
    return fileError(CocoaError::fileReadUnknown, source,
                     "The item \u201C" + source.filename().string() +
                         "\u201D couldn\u2019t be copied because it changed while it was being copied.");
}

// Opens the entry name of the folder fromDir for reading, without following
// a link and without waiting for a FIFO's writer, and checks that it is the
// item listed as listed.
FileDescriptor openListed(int fromDir, const char* name, int flags, const struct stat& listed,
                          const fs::path& source) {
    FileDescriptor fd(::openat(fromDir, name, flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw fileError(errno, FileOperation::reading, source);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) throw fileError(errno, FileOperation::reading, source);
    if (opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino ||
        (opened.st_mode & S_IFMT) != (listed.st_mode & S_IFMT)) {
        throw changedError(source);
    }
    return fd;
}

void copyFile(int fromDir, const char* fromName, const fs::path& source, const struct stat& st, int toDir,
              const char* toName, const fs::path& destination, bool& created) {
    const FileDescriptor in = openListed(fromDir, fromName, 0, st, source);
    FileDescriptor out(
        ::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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
    if (out.close() != 0) throw fileError(errno, FileOperation::writing, destination);
}

std::string linkTarget(int fromDir, const char* name, const fs::path& source) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fromDir, name, buffer.data(), buffer.size());
        if (n < 0) throw fileError(errno, FileOperation::reading, source);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Copies the entry fromName of the folder fromDir to the entry toName of
// toDir (AT_FDCWD and whole paths at the top). The walk goes down through
// descriptors, each folder opened from its parent's descriptor without
// following links and checked against what was listed, so a folder swapped
// for a link while the copy runs is never followed out of the tree.
// source and destination are the paths that errors name. created tells
// whether the destination entry was made, so a failed top-level copy
// removes only what it made itself.
void copyTree(int fromDir, const char* fromName, const fs::path& source, int toDir, const char* toName,
              const fs::path& destination, bool& created) {
    struct stat st {};
    if (::fstatat(fromDir, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw fileError(errno, FileOperation::reading, source);
    }
    const auto times = timesOf(st);

    if (S_ISREG(st.st_mode)) {
        copyFile(fromDir, fromName, source, st, toDir, toName, destination, created);
    } else if (S_ISLNK(st.st_mode)) {
        const std::string target = linkTarget(fromDir, fromName, source);
        if (::symlinkat(target.c_str(), toDir, toName) != 0) {
            throw fileError(errno, FileOperation::writing, destination);
        }
        created = true;
        ::utimensat(toDir, toName, times.data(), AT_SYMLINK_NOFOLLOW);
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(toDir, toName, 0700) != 0) throw fileError(errno, FileOperation::writing, destination);
        created = true;
        const FileDescriptor out(::openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out) throw fileError(errno, FileOperation::writing, destination);
        const FileDescriptor in = openListed(fromDir, fromName, O_DIRECTORY, st, source);
        for (const auto& name : detail::directoryNames(in.get(), source)) {
            bool childCreated = false;
            copyTree(in.get(), name.c_str(), source / name, out.get(), name.c_str(), destination / name,
                     childCreated);
        }
        // Modes last: a read-only directory is filled before it becomes so.
        if (::fchmod(out.get(), st.st_mode & kKeptDirectoryBits) != 0 || ::futimens(out.get(), times.data()) != 0) {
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
        copyTree(AT_FDCWD, source.c_str(), source, AT_FDCWD, destination.c_str(), destination, created);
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
