#include "nvk/ItemFileIO.h"

#include "nvk/CocoaError.h"
#include "nvk/FileDescriptor.h"
#include "nvk/FileManager.h"
#include "nvk/Log.h"

#include <fcntl.h>
#include <climits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace nvk::object_loader {

namespace {

// Not one path component: an empty name would be written as a hidden
// ".<extension>" that no listing shows and no wipe removes.
bool isRefusedName(const std::string& filename) {
    return filename.empty() || filename == "." || filename == ".." || filename.find('/') != std::string::npos ||
           filename.find('\0') != std::string::npos;
}

constexpr std::size_t kRandomDigits = 12;
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string temporarySuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t bits = generator();
    for (std::size_t i = 0; i < kRandomDigits; ++i, bits >>= 4) suffix.push_back(kDigits[bits & 0xF]);
    return suffix;
}

// ".<stem>.<extension>.<random>.tmp": hidden, never listed as an item, and
// never longer than a path component may be: a long stem is cut (at a
// character boundary), so every item name that fits can be written. The
// prefix is the part before the random digits, the same for every write
// of one item file.
std::string temporaryPrefix(const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    std::string stem = name.substr(0, name.size() - extension.size());
    const std::size_t fixed = 1 + extension.size() + 1 + kRandomDigits + kTemporaryEnd.size();
    const std::size_t room = NAME_MAX > fixed ? NAME_MAX - fixed : 0;
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return "." + stem + extension + ".";
}

std::string temporaryName(const std::string& name) {
    return temporaryPrefix(name) + temporarySuffix() + std::string(kTemporaryEnd);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The random digits and ".tmp" end the name.
bool hasTemporaryEnd(const std::string& name) {
    if (name.size() < kRandomDigits + kTemporaryEnd.size()) return false;
    if (name.compare(name.size() - kTemporaryEnd.size(), kTemporaryEnd.size(), kTemporaryEnd) != 0) return false;
    const auto digits = name.size() - kTemporaryEnd.size() - kRandomDigits;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(digits),
                       name.begin() + static_cast<std::ptrdiff_t>(digits + kRandomDigits), isHexDigit);
}

// prefix, the random digits, ".tmp".
bool isTemporaryWithPrefix(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + kRandomDigits + kTemporaryEnd.size() &&
           name.compare(0, prefix.size(), prefix) == 0 && hasTemporaryEnd(name);
}

// Locks a temporary just made for the length of its write, and checks that
// its name still leads to it (a delete may have taken a temporary in the
// moment before its writer locked it).
bool lockAsWriter(int fd, const Path& temporary) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return true;  // no locks on this file system: nothing to check against
    }
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(temporary.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A temporary copy of an item with this extension, whatever its stem.
bool isTemporaryName(const std::string& name, const std::string& fileExtension) {
    const std::string end = "." + fileExtension + ".";
    const std::size_t tail = end.size() + kRandomDigits + kTemporaryEnd.size();
    if (name.size() < 1 + tail || name[0] != '.') return false;
    return name.compare(name.size() - tail, end.size(), end) == 0 && hasTemporaryEnd(name);
}

}  // namespace

const Log& objectLoaderLog() {
    static const Log* log = new Log("object-loader");
    return *log;
}

const Log& encryptedObjectLoaderLog() {
    static const Log* log = new Log("encrypted-object-loader");
    return *log;
}

Path filePath(const Path& directory, const std::string& filename, const std::string& fileExtension, bool forWriting) {
    Path file = directory / (filename + "." + fileExtension);
    if (isRefusedName(filename)) {
        throw fileError(forWriting ? CocoaError::fileWriteInvalidFileName : CocoaError::fileReadInvalidFileName, file,
                        "An item's file name must be one path component.");
    }
    return file;
}

std::vector<Path> itemFilePaths(const Path& directory, const std::string& fileExtension) {
    const std::string suffix = "." + fileExtension;
    std::vector<Path> files;
    for (const auto& name : FileManager::defaultManager().contentsOfDirectory(directory)) {
        // The path extension: what follows the last dot of a name that
        // does not begin with it.
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.compare(dot, std::string::npos, suffix) != 0) continue;
        files.push_back(directory / name);
    }
    return files;
}

std::vector<Path> temporaryFilePaths(const Path& directory, const std::string& fileExtension) {
    std::vector<Path> files;
    for (const auto& name : FileManager::defaultManager().contentsOfDirectory(directory)) {
        if (isTemporaryName(name, fileExtension)) files.push_back(directory / name);
    }
    return files;
}

std::vector<Path> temporaryFilePaths(const Path& file) {
    const Path directory = file.parent_path();
    const std::string prefix = temporaryPrefix(file.filename().string());
    std::vector<Path> files;
    for (const auto& name : FileManager::defaultManager().contentsOfDirectory(directory)) {
        if (isTemporaryWithPrefix(name, prefix)) files.push_back(directory / name);
    }
    return files;
}

void removeLeftoverTemporary(const Path& temporary) {
    FileDescriptor fd(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() >= 0) {
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return;  // its write is still alive
            break;                             // no locks here: cannot tell, remove
        }
    }
    removeItemFile(temporary);
}

void makePrivateDirectory(const Path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 077) == 0) return;
    (void)::fchmod(fd.get(), status.st_mode & 0700);
}

std::string filenameStem(const Path& file) {
    std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

std::string readItemFile(const Path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw fileError(errno, FileOperation::reading, file);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw fileError(errno, FileOperation::reading, file);
    if (!S_ISREG(status.st_mode)) throw fileError(CocoaError::fileReadUnknown, file, "An item file must be a regular file.");
    if (static_cast<std::uint64_t>(status.st_size) > kMaxItemFileBytes) {
        throw fileError(CocoaError::fileReadTooLarge, file, "The item file is too large.");
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileError(errno, FileOperation::reading, file);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // A file that shrank while being read is read as it now ends.
    bytes.resize(done);
    return bytes;
}

void writeItemFile(const Path& file, std::string_view bytes) { writeItemFile(file, {bytes}); }

void writeItemFile(const Path& file, std::initializer_list<std::string_view> parts) {
    Path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = file.parent_path() / temporaryName(file.filename().string());
        // Owner only: items are a person's data (the rename carries the
        // mode over an older, looser file).
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 8)) throw fileError(errno, FileOperation::writing, file);
        if (fd >= 0 && !lockAsWriter(fd, temporary)) {
            ::close(fd);
            fd = -1;
            if (attempt > 8) throw fileError(ENOENT, FileOperation::writing, file);
        }
    }
    FileDescriptor out(fd);
    const auto fail = [&](int errnoValue) {
        ::unlink(temporary.c_str());
        throw fileError(errnoValue, FileOperation::writing, file);
    };
    // The lock lasts until after the rename: closing `out` first (to see a
    // deferred write error) must not let a delete take the finished copy.
    FileDescriptor holdsLock(::dup(fd));
    if (!holdsLock) fail(errno);
    // One system call for all parts (a sealed item is nonce, ciphertext and
    // tag), continued where a short write stopped.
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (std::string_view bytes : parts) {
        if (!bytes.empty()) pending.push_back({const_cast<char*>(bytes.data()), bytes.size()});
    }
    std::size_t first = 0;
    while (first < pending.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        const ssize_t wrote = ::writev(out.get(), pending.data() + first, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(errno);
        auto left = static_cast<std::size_t>(wrote);
        while (first < pending.size() && left >= pending[first].iov_len) left -= pending[first++].iov_len;
        if (left > 0) {
            pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    if (out.close() != 0) fail(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) fail(errno);
}

void removeItemFile(const Path& file) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
    const int unlinkError = errno;
    // A directory in an item's place goes the way FileManager removes it.
    if (unlinkError == EISDIR || unlinkError == EPERM) {
        try {
            FileManager::defaultManager().removeItem(file);
            return;
        } catch (const Error& error) {
            if (error.domain() == "NSCocoaErrorDomain" && error.code() == CocoaError::fileNoSuchFile) return;
            throw;
        }
    }
    throw fileError(unlinkError, FileOperation::writing, file);
}

bool isNoSuchFile(const Error& error) {
    return error.domain() == "NSCocoaErrorDomain" &&
           (error.code() == CocoaError::fileNoSuchFile || error.code() == CocoaError::fileReadNoSuchFile);
}

void removeMalformedItemIfNecessary(const ObjectLoaderDecodingFailurePolicy& policy, const Path& file, const Log& log) {
    if (const auto* quarantine = std::get_if<ObjectLoaderDecodingFailurePolicy::Quarantine>(&policy.storage())) {
        const Path target = Path(quarantine->directory.path()) / file.filename();
        try {
            const auto& manager = FileManager::defaultManager();
            if (manager.fileExists(target)) manager.removeItem(target);
            manager.moveItem(file, target);
        } catch (const Error& error) {
            log.error("Failed to quarantine malformed item", {.error = error.clone()});
        }
    } else if (std::holds_alternative<ObjectLoaderDecodingFailurePolicy::Delete>(policy.storage())) {
        try {
            removeItemFile(file);
        } catch (const Error& error) {
            log.error("Failed to remove malformed item", {.error = error.clone()});
        }
    }
}

}  // namespace nvk::object_loader
