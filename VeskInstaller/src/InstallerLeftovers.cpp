#include "nvk/InstallerLeftovers.h"

#include "nvk/ApplicationBundleCheck.h"
#include "nvk/FileManager.h"
#include "nvk/InstallerLog.h"
#include "nvk/Process.h"
#include "nvk/UserDirectories.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nvk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunFolderPrefix = "nvk-installer-run-";
constexpr std::string_view kHoldPrefix = ".nvk-installer-copying-";

std::string_view partialSuffix() { return FileManager::kPartialItemSuffix; }
std::string_view displacedSuffix() { return FileManager::kDisplacedItemSuffix; }

// "<prefix>XXXXXX", as mkdtemp and mkostemp make names.
bool isMadeName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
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

// A hidden copy of a bundle that the file manager made beside it
// (FileManager::hiddenSiblingName): a copy being made (".tmp") or an
// installed bundle set aside for its replacement (".replaced", complete).
struct HiddenCopy {
    // The hidden folder.
    Listed sibling;
    // The bundle in it under its own name: in the flat form earlier versions
    // made, the sibling itself.
    fs::path item;
    // The bundle's name; empty for a sibling made and not yet filled.
    std::string bundle;
};

// The names in folder, up to limit + 1 of them; none when it cannot be read.
std::optional<std::vector<std::string>> namesIn(const fs::path& folder, std::size_t limit) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator end; !ec && it != end && names.size() <= limit; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    return names;
}

// The hidden copy path names when its name carries suffix and it holds a
// bundle that the installer takes from an image (isApplicationBundleName),
// whatever the length of the bundle's name.
std::optional<HiddenCopy> hiddenCopy(const fs::path& path, std::string_view suffix) {
    const auto head = FileManager::hiddenSiblingHead(path.filename().string(), suffix);
    if (!head) return std::nullopt;
    auto sibling = ownFolder(path);
    if (!sibling) return std::nullopt;
    const auto inside = namesIn(path, 1);
    if (!inside) return std::nullopt;
    if (inside->size() == 1 && isApplicationBundleName(inside->front()) &&
        FileManager::isHiddenSiblingHeadOf(*head, inside->front())) {
        return HiddenCopy{*sibling, path / inside->front(), inside->front()};
    }
    // Killed between making the sibling and filling it: a head that is a
    // bundle's, or one cut from a longer name.
    if (inside->empty() &&
        (isApplicationBundleName(*head) || head->size() + 3 >= FileManager::kHiddenSiblingHeadBytes)) {
        return HiddenCopy{*sibling, path, {}};
    }
    if (isApplicationBundleName(*head)) return HiddenCopy{*sibling, path, *head};
    return std::nullopt;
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
std::vector<HiddenCopy> restoreSetAsideBundles(const fs::path& folder, std::vector<HiddenCopy> displaced) {
    std::sort(displaced.begin(), displaced.end(), [](const HiddenCopy& a, const HiddenCopy& b) {
        return isBefore(b.sibling.changed, a.sibling.changed);
    });
    std::vector<HiddenCopy> left;
    std::vector<std::string> restored;
    for (auto& item : displaced) {
        const fs::path visible = folder / item.bundle;
        struct stat st {};
        const bool missing =
            !item.bundle.empty() && ::lstat(visible.c_str(), &st) != 0 && errno == ENOENT;
        if (missing && std::find(restored.begin(), restored.end(), item.bundle) == restored.end() &&
            putBack(item.item, visible)) {
            restored.push_back(item.bundle);
            // The sibling it was in is empty now.
            if (item.item != item.sibling.path) ::rmdir(item.sibling.path.c_str());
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
    std::vector<HiddenCopy> partial, displaced;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto copy = hiddenCopy(it->path(), partialSuffix())) {
            partial.push_back(std::move(*copy));
        } else if (auto setAside = hiddenCopy(it->path(), displacedSuffix())) {
            displaced.push_back(std::move(*setAside));
        }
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
    std::vector<HiddenCopy> stale = restoreSetAsideBundles(folder, std::move(displaced));
    stale.insert(stale.end(), partial.begin(), partial.end());
    for (const auto& item : stale) {
        const auto now = ownFolder(item.sibling.path);
        if (now && isBefore(now->changed, run.registeredAt()) && removeTree(item.sibling.path)) {
            removed.push_back(item.sibling.path);
        }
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
    // Where another user may rename entries, the run folder could be swapped
    // for a link to theirs while the download is written into it.
    const auto place = trustedFolder(temporaryDirectory);
    if (!place) return nullptr;
    // A sweep may take a new folder for an ended run's between its making
    // and its lock: a few tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = (*place / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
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

void InstallerRun::finish() {
    std::call_once(finished_, [this] {
        // Removed while still locked: no sweep takes it for an ended run's.
        removeTree(folder_);
        ::close(fd_);
    });
}

InstallerRun::~InstallerRun() { finish(); }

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
    std::vector<fs::path> swept;
    for (const auto& directory : places.temporaryDirectories) {
        // Only where no other user can swap a run folder for something else.
        const auto trusted = trustedFolder(directory);
        if (!trusted || std::find(swept.begin(), swept.end(), *trusted) != swept.end()) continue;
        swept.push_back(*trusted);
        removeEndedRunFolders(run, *trusted, removed);
    }
    for (const auto& directory : places.applicationsDirectories) sweepApplicationsFolder(run, directory, removed);
    for (const auto& path : removed) {
        installerLog().info("Removed what an ended installer left: " + path.string(), {},
                            NVK_LOG_SITE("sweepInstallerLeftovers()"));
    }
    if (places.diskImageTool) sweepMounts(*places.diskImageTool);
    return removed;
}

}  // namespace nvk
