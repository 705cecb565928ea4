#include "nvk/InstallerLeftovers.h"

#include "nvk/FileManager.h"
#include "nvk/InstallerLog.h"
#include "nvk/Process.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace nvk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunFolderPrefix = "nvk-installer-run-";
constexpr std::string_view kHoldPrefix = ".nvk-installer-copying-";

std::string_view partialSuffix() { return FileManager::kPartialItemSuffix; }
std::string_view displacedSuffix() { return FileManager::kDisplacedItemSuffix; }

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A UUID's standard text: 8-4-4-4-12 upper-case hexadecimal digits.
bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isUpperHex(text[i])) return false;
    }
    return true;
}

// "<prefix>XXXXXX", as mkdtemp and mkostemp make names.
bool isMadeName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The bundle name X of ".X.app.<UUID><suffix>": a hidden sibling that the
// file manager makes while it copies a bundle in (".tmp") or replaces one
// (".replaced", the installed bundle set aside, complete).
std::optional<std::string> hiddenCopyBundle(std::string_view name, std::string_view suffix) {
    if (name.size() < 1 + 5 + 1 + 36 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::size_t uuidAt = name.size() - suffix.size() - 36;
    if (!isUUIDText(name.substr(uuidAt, 36)) || name[uuidAt - 1] != '.') return std::nullopt;
    const std::string_view bundle = name.substr(1, uuidAt - 2);
    if (bundle.size() <= 4 || !bundle.ends_with(".app")) return std::nullopt;
    return std::string(bundle);
}

bool isBefore(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct Listed {
    fs::path path;
    timespec changed{};
};

// A folder of this user's, not a link, with its change time.
std::optional<Listed> ownFolder(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return Listed{path, st.st_ctim};
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether fd still is what path names: a folder or file removed or
// replaced after it was opened is not.
bool stillNamed(int fd, const fs::path& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named) &&
           opened.st_nlink > 0;
}

bool removeTree(const fs::path& path) {
    try {
        FileManager::defaultManager().removeItem(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The run folders of ended runs in the temporary folder: those an
// exclusive lock can be taken on. Each is removed under that lock, so a
// run that is just locking its new folder finds it gone and makes another.
void removeEndedRunFolders(const InstallerRun& run, const fs::path& directory, std::vector<fs::path>& removed) {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (path == run.folder() || !isMadeName(path.filename().string(), kRunFolderPrefix)) continue;
        const auto folder = ownFolder(path);
        if (!folder || !isBefore(folder->changed, run.registeredAt())) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) && removeTree(path)) removed.push_back(path);
        ::close(fd);
    }
}

// Whether a run of this user's holds folder (see ApplicationsFolderHold).
// The files of ended runs are removed on the way; a file whose lock cannot
// be told counts as held.
bool holdPresent(const fs::path& folder) {
    bool held = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!isMadeName(path.filename().string(), kHoldPrefix)) continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        if (fd < 0) {
            if (errno != ENOENT && ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid()) held = true;
            continue;
        }
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                held = true;
            } else if (stillNamed(fd, path)) {
                ::unlink(path.c_str());
            }
        }
        ::close(fd);
    }
    return held;
}

// Renames without replacing; where the file system has no such rename, a
// plain one after a last look.
bool putBack(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    struct stat st {};
    return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

// Puts the newest set-aside installed bundle back where no bundle of its
// name is visible; returns what is left to remove.
std::vector<Listed> restoreSetAsideBundles(const fs::path& folder, std::vector<Listed> displaced) {
    std::sort(displaced.begin(), displaced.end(),
              [](const Listed& a, const Listed& b) { return isBefore(b.changed, a.changed); });
    std::vector<Listed> left;
    std::vector<std::string> restored;
    for (auto& item : displaced) {
        const std::string bundle = *hiddenCopyBundle(item.path.filename().string(), displacedSuffix());
        const fs::path visible = folder / bundle;
        struct stat st {};
        const bool missing = ::lstat(visible.c_str(), &st) != 0 && errno == ENOENT;
        if (missing && std::find(restored.begin(), restored.end(), bundle) == restored.end() &&
            putBack(item.path, visible)) {
            restored.push_back(bundle);
            installerLog().info("Put back the installed bundle an ended installer had set aside: " + visible.string(),
                                {}, NVK_LOG_SITE("sweepInstallerLeftovers()"));
            continue;
        }
        left.push_back(std::move(item));
    }
    return left;
}

void sweepApplicationsFolder(const InstallerRun& run, const fs::path& folder, std::vector<fs::path>& removed) {
    // Listed before the holds are looked at: a copy is made only under a
    // hold, so one listed while no hold is held was made by an ended run.
    std::vector<Listed> partial, displaced;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool isPartial = hiddenCopyBundle(name, partialSuffix()).has_value();
        const bool isDisplaced = !isPartial && hiddenCopyBundle(name, displacedSuffix()).has_value();
        if (!isPartial && !isDisplaced) continue;
        if (auto item = ownFolder(it->path())) (isPartial ? partial : displaced).push_back(std::move(*item));
    }
    // Looked at even with nothing to remove: the holds of runs killed
    // after their copy go too.
    const bool held = holdPresent(folder);
    if (partial.empty() && displaced.empty()) return;
    if (held) {
        installerLog().info("Another installer is copying into " + folder.string() +
                                ": what ended installers left there stays for later",
                            {}, NVK_LOG_SITE("sweepInstallerLeftovers()"));
        return;
    }
    std::vector<Listed> stale = restoreSetAsideBundles(folder, std::move(displaced));
    stale.insert(stale.end(), partial.begin(), partial.end());
    for (const auto& item : stale) {
        const auto now = ownFolder(item.path);
        if (now && isBefore(now->changed, run.registeredAt()) && removeTree(item.path)) removed.push_back(item.path);
    }
}

void sweepMounts(const fs::path& tool) {
    Process::Configuration configuration;
    configuration.executablePath = tool;
    configuration.arguments = {"sweep"};
    configuration.standardInput = Process::StandardStream::nullDevice;
    configuration.standardOutput = Process::StandardStream::nullDevice;
    configuration.standardError = Process::StandardStream::pipe;
    try {
        Process process(std::move(configuration));
        process.run();
        process.waitUntilExit();
        if (process.terminationStatus() != 0 || process.terminationReason() != Process::TerminationReason::exit) {
            installerLog().error("Failed to remove the mounts of ended installers: " + process.standardErrorData(), {},
                                 NVK_LOG_SITE("sweepInstallerLeftovers()"));
        }
    } catch (const std::exception& error) {
        installerLog().error(std::string("Failed to remove the mounts of ended installers: ") + error.what(), {},
                             NVK_LOG_SITE("sweepInstallerLeftovers()"));
    }
}

}  // namespace

InstallerRun::InstallerRun(fs::path folder, int fd, timespec registeredAt)
    : folder_(std::move(folder)), fd_(fd), registeredAt_(registeredAt) {}

std::shared_ptr<InstallerRun> InstallerRun::begin() { return begin(FileManager::systemTemporaryDirectory()); }

std::shared_ptr<InstallerRun> InstallerRun::begin(const fs::path& temporaryDirectory) {
    // A sweep may take a new folder for an ended run's between its making
    // and its lock: a few tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = (temporaryDirectory / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return nullptr;
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::flock(fd, LOCK_SH) == 0 && stillNamed(fd, pattern) && ::fstat(fd, &st) == 0) {
            return std::make_shared<InstallerRun>(fs::path(pattern), fd, st.st_ctim);
        }
        if (stillNamed(fd, pattern)) ::rmdir(pattern.c_str());
        ::close(fd);
    }
    return nullptr;
}

InstallerRun::~InstallerRun() {
    // Removed while still locked: no sweep takes it for an ended run's.
    removeTree(folder_);
    ::close(fd_);
}

ApplicationsFolderHold::ApplicationsFolderHold(fs::path file, int fd) : file_(std::move(file)), fd_(fd) {}

std::unique_ptr<ApplicationsFolderHold> ApplicationsFolderHold::take(const fs::path& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = (folder / (std::string(kHoldPrefix) + "XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        // A sweep that found it unlocked may have removed it meanwhile.
        if (::flock(fd, LOCK_EX) == 0 && stillNamed(fd, pattern)) {
            return std::make_unique<ApplicationsFolderHold>(fs::path(pattern), fd);
        }
        if (stillNamed(fd, pattern)) ::unlink(pattern.c_str());
        ::close(fd);
    }
    return nullptr;
}

ApplicationsFolderHold::~ApplicationsFolderHold() {
    // Unlinked while still locked: no sweep looks at it unlocked.
    ::unlink(file_.c_str());
    ::close(fd_);
}

std::vector<fs::path> sweepInstallerLeftovers(const InstallerRun& run, const InstallerLeftoverPlaces& places) {
    std::vector<fs::path> removed;
    removeEndedRunFolders(run, places.temporaryDirectory, removed);
    for (const auto& directory : places.applicationsDirectories) sweepApplicationsFolder(run, directory, removed);
    for (const auto& path : removed) {
        installerLog().info("Removed what an ended installer left: " + path.string(), {},
                            NVK_LOG_SITE("sweepInstallerLeftovers()"));
    }
    if (places.diskImageTool) sweepMounts(*places.diskImageTool);
    return removed;
}

}  // namespace nvk
