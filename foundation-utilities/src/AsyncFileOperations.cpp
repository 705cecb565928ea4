#include "nvk/AsyncFileOperations.h"

#include "nvk/Cancellation.h"
#include "nvk/CocoaError.h"
#include "nvk/FinalLinkTarget.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/UUID.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk {
namespace {

namespace fs = std::filesystem;

bool has(DataWritingOptions set, DataWritingOptions option) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

void writeAll(int fd, const std::vector<std::uint8_t>& data, const fs::path& path) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fileError(errno, FileOperation::writing, path);
        }
        written += static_cast<std::size_t>(n);
    }
}

// Closes a descriptor when it goes away; close() reports the result once.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // A failed close can be the first report of a failed write (quota,
    // network file systems): the data is not known to be there.
    void close(const fs::path& path) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw fileError(errno, FileOperation::writing, path);
    }

private:
    int fd_;
};

// The sibling an atomic write goes through: removed unless it was renamed
// into place, so no failure (a full disk, a size limit, a failed close or
// rename) leaves it behind.
class TemporarySibling {
public:
    explicit TemporarySibling(fs::path path) : path_(std::move(path)) {}
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling() {
        if (!committed_) ::unlink(path_.c_str());
    }
    const fs::path& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    bool committed_ = false;
};

// Renames from to to unless something is at to, in one step: an item that
// appears after the check above is never replaced. File systems without
// RENAME_NOREPLACE get a hard link, which fails the same way, then the
// temporary name goes.
void moveIntoPlaceWithoutOverwriting(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) throw fileError(errno, FileOperation::writing, to);
    if (::link(from.c_str(), to.c_str()) != 0) throw fileError(errno, FileOperation::writing, to);
    ::unlink(from.c_str());
}

// Creates a new file with a short hidden random name in the folder of
// target (on its file system, so it can be renamed over it), whatever the
// length of target's own name: exclusive and without following links, so
// the name is ours alone. Returns the descriptor (-1 and errno on failure)
// and sets name.
int createTemporarySibling(const fs::path& target, mode_t mode, fs::path& name) {
    name = target.parent_path() / (".saving-" + UUID().uuidString());
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

Async<void> createDirectoryAsync(FileManager fileManager, URL url, bool withIntermediateDirectories,
                                 std::optional<fs::perms> attributes) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.createDirectory(url.path(), withIntermediateDirectories, attributes);
}

Async<void> moveItemAsync(FileManager fileManager, URL source, URL destination) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.moveItem(source, destination);
}

Async<void> copyItemAsync(FileManager fileManager, URL source, URL destination) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.copyItem(source, destination);
}

Async<void> removeItemAsync(FileManager fileManager, URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.removeItem(url);
}

Async<std::optional<URL>> replaceItemAsync(FileManager fileManager, URL original, URL replacement,
                                           std::optional<std::string> backupItemName,
                                           FileManager::ItemReplacementOptions options) {
    co_await GlobalConcurrentExecutor::shared().hop();
    const fs::path result = fileManager.replaceItemAt(original.path(), replacement.path(), backupItemName, options);
    co_return std::optional<URL>(URL::fileURL(result.string()));
}

Async<bool> fileExistsAsync(FileManager fileManager, URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return fileManager.fileExists(url);
}

Async<bool> fileExistsAsync(FileManager fileManager, std::string path) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return fileManager.fileExists(fs::path(path));
}

std::vector<std::uint8_t> loadData(const URL& url) {
    const std::string path = url.path();
    // Non-blocking, so a FIFO at the path cannot stall the open; only
    // regular files are read.
    OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw fileError(errno, FileOperation::reading, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw fileError(errno, FileOperation::reading, path);
    if (S_ISDIR(st.st_mode)) throw fileError(EISDIR, FileOperation::reading, path);
    if (!S_ISREG(st.st_mode)) throw fileError(CocoaError::fileReadUnknown, path, "Not a regular file");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
    std::size_t used = 0;
    const auto readSome = [&](std::uint8_t* into, std::size_t capacity) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd.get(), into, capacity);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw fileError(errno, FileOperation::reading, path);
        }
    };
    for (;;) {
        if (used < data.size()) {
            const std::size_t n = readSome(data.data() + used, data.size() - used);
            if (n == 0) break;
            used += n;
            continue;
        }
        // The file may have grown since fstat.
        std::array<std::uint8_t, 64 * 1024> more;
        const std::size_t n = readSome(more.data(), more.size());
        if (n == 0) break;
        data.insert(data.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(n));
        used += n;
    }
    data.resize(used);
    return data;
}

void saveData(const std::vector<std::uint8_t>& data, const URL& url, DataWritingOptions options) {
    const fs::path path = url.path();
    if (has(options, DataWritingOptions::atomic)) {
        const bool overwrites = !has(options, DataWritingOptions::withoutOverwriting);
        if (!overwrites && FileManager::defaultManager().fileExists(path)) {
            throw fileError(EEXIST, FileOperation::writing, path);
        }
        // A save through a link writes the file it leads to and keeps the
        // link. Without overwriting, whatever is at the path (a dangling
        // link too) stays, so the name itself is the place.
        const fs::path target = overwrites ? finalLinkTarget(path) : path;
        // The file it replaces keeps its mode and, where this user may, its
        // owner: a private file must not come back readable by everyone.
        struct stat replaced {};
        const bool replacing = overwrites && ::lstat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
        // Private until its mode is set.
        fs::path name;
        OwnedDescriptor fd(createTemporarySibling(target, replacing ? 0600 : 0644, name));
        if (fd.get() < 0) throw fileError(errno, FileOperation::writing, path);
        TemporarySibling temporary(std::move(name));
        if (replacing) {
            if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
                (void)::fchown(fd.get(), replaced.st_uid, replaced.st_gid);  // only the owner's own groups, unless root
            }
            if (::fchmod(fd.get(), replaced.st_mode & 07777) != 0) throw fileError(errno, FileOperation::writing, path);
        }
        writeAll(fd.get(), data, path);
        fd.close(path);
        if (overwrites) {
            if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
                throw fileError(errno, FileOperation::writing, path);
            }
        } else {
            moveIntoPlaceWithoutOverwriting(temporary.path(), target);
        }
        temporary.commit();
        return;
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (has(options, DataWritingOptions::withoutOverwriting)) flags |= O_EXCL;
    OwnedDescriptor fd(::open(path.c_str(), flags, 0644));
    if (fd.get() < 0) throw fileError(errno, FileOperation::writing, path);
    writeAll(fd.get(), data, path);
    fd.close(path);
}

Async<std::vector<std::uint8_t>> loadDataAsync(URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return loadData(url);
}

Async<void> saveDataAsync(std::vector<std::uint8_t> data, URL url, DataWritingOptions options) {
    co_await GlobalConcurrentExecutor::shared().hop();
    saveData(data, url, options);
}

std::optional<AsyncStream<URL>> enumeratedURLs(const URL& directory, DirectoryEnumerationOptions options,
                                               DirectoryEnumerationErrorHandler errorHandler) {
    if (!directory.isFileURL()) return std::nullopt;
    auto [stream, continuation] = AsyncStream<URL>::makeStream();
    // Depth first. Each folder is read whole and closed before its entries
    // are listed, so the walk holds one open directory at a time whatever
    // the depth (a deep tree must not run out of descriptors and lose
    // entries). A folder that cannot be opened or read ends only its own
    // subtree: the handler hears that folder's path and decides whether
    // the walk goes on. A subfolder is entered only if what opens at its
    // path, without following a link, is the folder listed (same device
    // and inode): one that another program swapped for a link meanwhile,
    // even in a folder above it, is never followed out of the tree.
    struct Entry {
        fs::path path;
        bool isDirectory = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Level {
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    const auto report = [&](const fs::path& at, int error) {
        if (!errorHandler) return true;
        return errorHandler(URL::fileURL(at.string(), true), fileError(error, FileOperation::reading, at));
    };
    // False when the handler stops the walk. listed is none for the walk's
    // own folder, which may be reached through a link.
    const auto enter = [&](const fs::path& folder, const Entry* listed) {
        OwnedDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (listed ? O_NOFOLLOW : 0)));
        if (fd.get() < 0) return report(folder, errno);
        if (listed) {
            struct stat opened {};
            if (::fstat(fd.get(), &opened) != 0) return report(folder, errno);
            if (opened.st_dev != listed->device || opened.st_ino != listed->inode) return report(folder, ENOENT);
        }
        DIR* dir = ::fdopendir(fd.get());
        if (!dir) return report(folder, errno);
        fd.release();
        Level level;
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                error = errno;
                break;
            }
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            Entry entry;
            entry.path = folder / name;
            // Links are listed, never followed.
            struct stat st {};
            if ((item->d_type == DT_DIR || item->d_type == DT_UNKNOWN) &&
                ::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                entry.isDirectory = true;
                entry.device = st.st_dev;
                entry.inode = st.st_ino;
            }
            level.entries.push_back(std::move(entry));
        }
        ::closedir(dir);
        // What was read before a failure is still listed.
        if (!level.entries.empty()) levels.push_back(std::move(level));
        return error == 0 || report(folder, error);
    };
    bool goOn = enter(directory.path(), nullptr);
    while (goOn && !levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        if (isTaskCancelled()) break;
        const Entry entry = level.entries[level.next++];
        if (options.skipsHiddenFiles && entry.path.filename().string().starts_with(".")) continue;
        continuation.yield(URL::fileURL(entry.path.string(), entry.isDirectory));
        if (entry.isDirectory && !options.skipsSubdirectoryDescendants) goOn = enter(entry.path, &entry);
    }
    continuation.finish();
    return std::move(stream);
}

}  // namespace nvk
