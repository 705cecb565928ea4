#include "nvk/FileManager.h"

#include "DirectoryNames.h"
#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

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

// Copies the bytes of one data extent of in, [offset, offset + length), to
// the same place in out and answers how many it copied: fewer only where
// the source ended sooner (it shrank while being copied). Copies through
// the kernel until it refuses a copy between these two files before any
// byte went through (another file system on an older kernel, no support),
// then by reading and writing for the rest of the file.
class ExtentCopier {
public:
    ExtentCopier(int in, int out, const fs::path& source, const fs::path& destination)
        : in_(in), out_(out), source_(source), destination_(destination) {}

    off_t copy(off_t offset, off_t length) {
        off_t done = 0;
        while (done < length) {
            const ssize_t n = readWrite_ ? copyByReadWrite(offset + done, length - done)
                                         : copyInKernel(offset + done, length - done);
            if (n == 0) break;  // the source's end
            if (n > 0) done += n;
        }
        return done;
    }

private:
    // Answers the bytes copied, 0 at the source's end, -1 to try again.
    ssize_t copyInKernel(off_t offset, off_t length) {
        off64_t from = offset;
        off64_t to = offset;
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, off_t{1} << 30));
        const ssize_t n = ::copy_file_range(in_, &from, out_, &to, chunk, 0);
        if (n > 0) {
            kernelCopied_ = true;
            return n;
        }
        if (n == 0) return 0;
        if (errno == EINTR) return -1;
        if (!kernelCopied_ && fallsBackToReadWrite(errno)) {
            readWrite_ = true;
            return -1;
        }
        throw fileError(errno, FileOperation::writing, destination_);
    }

    ssize_t copyByReadWrite(off_t offset, off_t length) {
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer_.size())));
        const ssize_t n = ::pread(in_, buffer_.data(), chunk, offset);
        if (n < 0) {
            if (errno == EINTR) return -1;
            throw fileError(errno, FileOperation::reading, source_);
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(out_, buffer_.data() + written, static_cast<std::size_t>(n - written),
                                       offset + written);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw fileError(errno, FileOperation::writing, destination_);
            }
            written += w;
        }
        return n;
    }

    int in_;
    int out_;
    const fs::path& source_;
    const fs::path& destination_;
    bool kernelCopied_ = false;
    bool readWrite_ = false;
    std::array<char, 1 << 16> buffer_{};
};

// Copies in's bytes to the empty file out, keeping the source's holes as
// holes: only the data extents are copied, each at its offset, and out is
// then made as long as the source, so a trailing hole stays one too. A file
// system that cannot tell data from holes has the whole file copied as
// data. The copy covers at most the size the source had when it was
// opened: a file that grows meanwhile is not followed, and one that shrinks
// ends where its bytes ended, so the copy always ends.
void copyBytes(int in, int out, const fs::path& source, const fs::path& destination) {
    struct stat opened {};
    if (::fstat(in, &opened) != 0) throw fileError(errno, FileOperation::reading, source);
    off_t size = opened.st_size;
    ExtentCopier copier(in, out, source, destination);
    // A file whose blocks cover its length has no hole: one pass, without
    // asking where its data lies (most files of a bundle).
    if (static_cast<std::uint64_t>(opened.st_blocks) * 512 >= static_cast<std::uint64_t>(size)) {
        copier.copy(0, size);
        return;
    }
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        off_t hole = size;
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            if (errno != EINVAL) throw fileError(errno, FileOperation::reading, source);
            data = offset;  // holes are not known here
        } else {
            if (data >= size) break;
            // Past a data start there is always a hole, if only the end;
            // where none is told, the rest is copied as data.
            const off_t next = ::lseek(in, data, SEEK_HOLE);
            if (next > data) hole = std::min(next, size);
        }
        const off_t copied = copier.copy(data, hole - data);
        if (copied < hole - data) {
            size = data + copied;
            break;
        }
        offset = hole;
    }
    // A source cut short at a hole ends where it now ends.
    struct stat now {};
    if (::fstat(in, &now) == 0) size = std::min(size, now.st_size);
    if (::ftruncate(out, size) != 0) throw fileError(errno, FileOperation::writing, destination);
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

    copyBytes(in.get(), out.get(), source, destination);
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
