/*
 * Loads a settings dictionary from a property-list file, replaces that file as a whole, and moves
 * an unusable one out of the way. The reading and writing functions report an Identity taken from
 * the open descriptor, which can later be compared with a fresh stat of the path to notice a
 * replacement. None of these functions takes the folder lock itself, so a caller that reads,
 * merges and writes has to keep one FolderLock alive across all three steps. System call failures
 * come back as errno text or an empty optional.
 */
#include "UserDefaultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace nvk::defaults_file {

namespace {

// With the default wait of 2000 ms this allows at most about 1000 tries.
constexpr auto kLockRetry = std::chrono::milliseconds(2);

// Seconds are widened to 64 bits before the multiplication; 3 s and 5 ns become 3,000,000,005.
Identity defaultsIdentityFromStat(const struct stat& info) {
    return {true, info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string defaultsErrnoText(int error) { return std::strerror(error); }

// Closes on every return path of read; a copy would close the same descriptor twice.
struct DefaultsFileDescriptor {
    int fd = -1;
    ~DefaultsFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Describes a symbolic link itself, not its target. Any lstat failure, not just a missing file,
// gives exists == false.
Identity identityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return {};
    return defaultsIdentityFromStat(info);
}

ReadResult read(const std::filesystem::path& file) {
    ReadResult result;
    DefaultsFileDescriptor in{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) {
        if (errno == ENOENT) return result;
        result.status = ReadResult::Status::damaged;
        result.problem = errno == ELOOP ? "it is a symbolic link" : defaultsErrnoText(errno);
        result.identity = identityOf(file);
        return result;
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        result.status = ReadResult::Status::damaged;
        result.problem = defaultsErrnoText(errno);
        return result;
    }
    // Taken from the descriptor, so it belongs to the bytes read below even if a rename replaces
    // the path meanwhile.
    result.identity = defaultsIdentityFromStat(info);
    // Set ahead of the checks: each early return below then reports damage, and only a parsed
    // dictionary changes it to read.
    result.status = ReadResult::Status::damaged;
    if (!S_ISREG(info.st_mode)) {
        result.problem = "it is not a regular file";
        return result;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
        result.problem = "it is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return result;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.problem = defaultsErrnoText(errno);
            return result;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file may grow after fstat; memory use stays within one
        // 65536-byte buffer of the limit.
        if (bytes.size() > kMaxFileBytes) {
            result.problem = "it is larger than " + std::to_string(kMaxFileBytes) + " bytes";
            return result;
        }
    }
    try {
        PropertyList root = PropertyList::parse(bytes);
        if (const auto* dictionary = root.dictionary()) {
            for (const auto& [key, value] : *dictionary) result.values.insert_or_assign(key, value);
            result.status = ReadResult::Status::read;
            return result;
        }
        result.problem = "the top level is not a dictionary";
    } catch (const std::exception& error) {
        result.problem = error.what();
    }
    return result;
}

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const std::string base = file.string() + ".damaged-" + stamp + "-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // With pid 812 the first name ends in "-812", the next in "-812-1".
        std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        // These two errors mean the flag or the call is unsupported; after others, another name
        // would not help.
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system without RENAME_NOREPLACE: a hard link never replaces.
        if (::link(file.c_str(), candidate.c_str()) == 0) {
            ::unlink(file.c_str());
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

WriteResult write(const std::filesystem::path& file, const Values& values) {
    WriteResult result;
    PropertyList::Dictionary dictionary;
    for (const auto& [key, value] : values) dictionary.set(key, value);
    const std::string bytes = PropertyList(std::move(dictionary)).binaryData();
    std::string pattern = file.string() + ".XXXXXX";
    // Fills in the X's inside pattern, which from here on is the temporary file's real name for
    // the rename or unlink.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        result.problem = defaultsErrnoText(errno);
        return result;
    }
    // Keeps the first errno. Later steps are skipped once it is set, except the close, which must
    // always happen.
    int failure = 0;
    if (::fchmod(fd, 0600) != 0) failure = errno;
    std::size_t written = 0;
    while (!failure && written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        // A write may be short: if 4096 of 10000 bytes went out, the next round sends the
        // remaining 5904.
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename: after a power cut the name never points at
    // unwritten data.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    struct stat info {};
    // Rename keeps inode, size and modification time, so this identity also fits the file under
    // its final name.
    if (!failure && ::fstat(fd, &info) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(pattern.c_str(), file.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(pattern.c_str());
        result.problem = defaultsErrnoText(failure);
        return result;
    }
    result.ok = true;
    result.identity = defaultsIdentityFromStat(info);
    return result;
}

// The folder is locked because each save gives the file a new inode, and a lock on the old one
// would exclude nobody. An flock belongs to the open file description, so a second FolderLock on
// the same folder in this process waits too.
FolderLock::FolderLock(const std::filesystem::path& folder, bool create, std::chrono::milliseconds wait) {
    if (create) {
        std::error_code ec;
        // The error is not looked at here: if the folder is still missing, the open below fails
        // and sets problem_.
        std::filesystem::create_directories(folder, ec);
    }
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == ENOENT && !create) {
            held_ = true;
            return;
        }
        problem_ = defaultsErrnoText(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            problem_ = defaultsErrnoText(errno);
            return;
        }
        // Tested after an attempt, so even a wait of zero tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            problem_ = "another process held the folder's lock for too long";
            return;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // Unlocked before the close: a child forked while the lock was held
    // shares the descriptor, and the close alone would leave the folder
    // locked until that child ends.
    if (held_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace nvk::defaults_file
