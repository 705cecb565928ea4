#include "TelemetrySpool.h"

#include "nvk/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

namespace nvk::detail {

namespace {

constexpr std::string_view kGzipHeader = "NVKTB1 gzip\n";
constexpr std::string_view kPlainHeader = "NVKTB1 plain\n";
constexpr std::string_view kBatchExtension = ".batch";
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::string_view kProcessFolderPrefix = "process-";
constexpr const char* kLockName = ".lock";

// Never follows a link, never waits for a FIFO's writer or a device.
constexpr int kSafeOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// mkdir -p with 0700 for every folder it makes; the last one is made 0700
// even when it existed, since the transport owns it.
bool makePrivateDirectory(const std::filesystem::path& directory) {
    std::filesystem::path built;
    for (const auto& part : directory) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat status{};
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if ((status.st_mode & 07777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) return false;
    return true;
}

bool writeAll(int descriptor, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A descriptor of the regular file at path, or -1 (anything else is
// refused before it could block).
int openRegular(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    const int descriptor = ::open(path.c_str(), flags | kSafeOpenFlags, mode);
    if (descriptor < 0) return -1;
    struct stat status{};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The advisory lock of folder, held by the returned descriptor; -1 when
// another holds it or it cannot be taken. create: make the lock file (it
// must not exist yet with exclusive).
int lockFolder(const std::filesystem::path& folder, int createFlags) {
    const auto lockFile = folder / kLockName;
    // Something else under the lock's name (a FIFO, a link) could never
    // be locked: the folder is ours, so it makes way for the file.
    if (struct stat status{}; ::lstat(lockFile.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        ::unlink(lockFile.c_str());
    }
    const int descriptor = openRegular(lockFile, O_RDWR | createFlags, 0600);
    if (descriptor < 0) return -1;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    // A folder taken in (adopted) loses its lock file before its lock is
    // released: a lock won on a file no longer there is no lock.
    struct stat held{};
    struct stat named{};
    if (::fstat(descriptor, &held) != 0 || ::lstat(lockFile.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
        ::close(descriptor);
        return -1;
    }
    ::fchmod(descriptor, 0600);
    return descriptor;
}

bool isRealDirectory(const std::filesystem::path& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Moves file into folder under its own name, or with "~N" added when
// that name is taken; never replaces a file.
void moveInto(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::string stem = file.stem().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            attempt == 0 ? file.filename().string() : stem + "~" + std::to_string(attempt) + std::string(kBatchExtension);
        const auto target = folder / name;
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
        if (errno == EEXIST) continue;
        // A file system without the no-replace flag: look first.
        if ((errno == EINVAL || errno == ENOSYS) && ::access(target.c_str(), F_OK) != 0 &&
            ::rename(file.c_str(), target.c_str()) == 0) {
            return;
        }
        return;
    }
}

}  // namespace

std::unique_ptr<TelemetrySpool> TelemetrySpool::open(const std::filesystem::path& directory) {
    if (directory.empty() || !makePrivateDirectory(directory)) return nullptr;
    if (const int descriptor = lockFolder(directory, O_CREAT); descriptor >= 0) {
        return std::unique_ptr<TelemetrySpool>(new TelemetrySpool(directory, directory, descriptor));
    }
    // Held: a folder of this process's own inside it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = (directory / (std::string(kProcessFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
        const std::filesystem::path folder = pattern;
        if (const int descriptor = lockFolder(folder, O_CREAT | O_EXCL); descriptor >= 0) {
            return std::unique_ptr<TelemetrySpool>(new TelemetrySpool(directory, folder, descriptor));
        }
        // Taken in by a start meanwhile (or not made at all): another name.
        ::rmdir(folder.c_str());
    }
    return nullptr;
}

TelemetrySpool::TelemetrySpool(std::filesystem::path root, std::filesystem::path directory, int lockDescriptor)
    : root_(std::move(root)), directory_(std::move(directory)), lockDescriptor_(lockDescriptor) {}

TelemetrySpool::~TelemetrySpool() {
    if (directory_ != root_) {
        bool empty = true;
        std::error_code error;
        for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename() != kLockName) empty = false;
        }
        // The lock file goes while the lock is held, so that no start
        // takes the folder in between.
        if (empty && !error) {
            ::unlink((directory_ / kLockName).c_str());
            ::rmdir(directory_.c_str());
        }
    }
    ::close(lockDescriptor_);
}

void TelemetrySpool::adoptEndedFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(kProcessFolderPrefix) && it->path() != directory_ &&
            isRealDirectory(it->path())) {
            folders.push_back(it->path());
        }
    }
    for (const auto& folder : folders) {
        const auto lockFile = folder / kLockName;
        const int descriptor = openRegular(lockFile, O_RDWR);
        if (descriptor < 0) {
            // Not yet locked by its maker: taken only when still empty, so
            // that the maker starts over under another name.
            if (errno == ENOENT) ::rmdir(folder.c_str());
            continue;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);  // its process is still running
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            files.push_back(it->path());
        }
        error.clear();
        for (const auto& file : files) {
            const auto name = file.filename().string();
            if (name == kLockName) continue;
            if (name.ends_with(kBatchExtension) && !name.starts_with(kTemporaryPrefix) && isRegularFile(file)) {
                moveInto(file, directory_);
            } else {
                ::unlink(file.c_str());
            }
        }
        ::unlink(lockFile.c_str());
        ::rmdir(folder.c_str());
        ::close(descriptor);
    }
}

std::vector<TelemetrySpool::Entry> TelemetrySpool::load(std::size_t maxFiles, std::size_t maxBytes) {
    adoptEndedFolders();
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name == kLockName) continue;
        // Folders of other processes (running ones; ended ones were taken in).
        if (isRealDirectory(it->path())) continue;
        if (name.starts_with(kTemporaryPrefix) || !name.ends_with(kBatchExtension)) {
            ::unlink(it->path().c_str());
            continue;
        }
        files.push_back(it->path());
    }
    // Newest first, so that what is beyond the bounds (the oldest) is
    // removed unread: a folder that grew past them costs no memory.
    std::sort(files.begin(), files.end(), std::greater<>());
    std::vector<Entry> entries;
    std::size_t bytes = 0;
    bool full = false;
    for (auto& file : files) {
        auto data = !full && entries.size() < maxFiles
                        ? readRegularFile(file, maxBytes + kPlainHeader.size(), OversizedFile::refuse, FinalSymlink::refuse)
                        : std::nullopt;
        Entry entry{file, {}, false};
        if (data && data->starts_with(kGzipHeader)) {
            entry.gzip = true;
            entry.body = data->substr(kGzipHeader.size());
        } else if (data && data->starts_with(kPlainHeader)) {
            entry.body = data->substr(kPlainHeader.size());
        } else {
            remove(file);
            continue;
        }
        if (entry.body.size() > maxBytes) {
            remove(file);  // could never be kept; the older ones still can
            continue;
        }
        if (bytes + entry.body.size() > maxBytes) {
            full = true;
            remove(file);
            continue;
        }
        bytes += entry.body.size();
        entries.push_back(std::move(entry));
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<std::filesystem::path> TelemetrySpool::write(std::string_view body, bool gzip) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char name[64];
    std::snprintf(name, sizeof name, "%020lld-%08llu", static_cast<long long>(now),
                  static_cast<unsigned long long>(counter_.fetch_add(1)));
    return writeNamed(body, gzip, name);
}

std::optional<std::filesystem::path> TelemetrySpool::writePart(std::string_view body, bool gzip,
                                                               const std::filesystem::path& replacing, int part) {
    return writeNamed(body, gzip, replacing.stem().string() + "-" + std::to_string(part));
}

std::optional<std::filesystem::path> TelemetrySpool::writeNamed(std::string_view body, bool gzip,
                                                                const std::string& name) {
    const auto file = directory_ / (name + std::string(kBatchExtension));
    const auto temporary = directory_ / (std::string(kTemporaryPrefix) + name);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpenFlags, 0600);
    if (descriptor < 0) return std::nullopt;
    ::fchmod(descriptor, 0600);
    const bool written = writeAll(descriptor, gzip ? kGzipHeader : kPlainHeader) && writeAll(descriptor, body);
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return file;
}

void TelemetrySpool::remove(const std::filesystem::path& file) { ::unlink(file.c_str()); }

}  // namespace nvk::detail
