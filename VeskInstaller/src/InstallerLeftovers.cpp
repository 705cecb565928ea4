#include "nvk/InstallerLeftovers.h"

#include "nvk/FileManager.h"
#include "nvk/InstallerLog.h"
#include "nvk/Process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace nvk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunPrefix = "run-";
constexpr std::string_view kNewRunPrefix = ".new-";

fs::path temporaryFolder() {
    std::error_code error;
    auto directory = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : directory;
}

// $XDG_RUNTIME_DIR/<name> when that variable names a folder, else the
// temporary folder's <name>-<uid>: where the installer and the disk-image
// tool keep what belongs to this user's running processes.
fs::path runtimeFolder(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return fs::path(runtime) / name;
    }
    return temporaryFolder() / (name + "-" + std::to_string(::geteuid()));
}

bool isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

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

// "nvk-download-XXXXXX.tmp": the URL session's file while it downloads.
bool isPartialDownloadName(std::string_view name) {
    constexpr std::string_view prefix = "nvk-download-", suffix = ".tmp";
    if (name.size() != prefix.size() + 6 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    for (char c : name.substr(prefix.size(), 6)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "KavelDownload-<UUID>.dmg": a finished download awaiting installation.
bool isFinishedDownloadName(std::string_view name) {
    constexpr std::string_view prefix = "KavelDownload-", suffix = ".dmg";
    return name.size() == prefix.size() + 36 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
           isUUIDText(name.substr(prefix.size(), 36));
}

// ".<name>.app.<UUID>.tmp": a bundle being copied in beside the one it
// replaces, or the older bundle on its way out.
bool isPartialCopyName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 5 + 1 + 36 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    const std::size_t uuidAt = name.size() - suffix.size() - 36;
    if (!isUUIDText(name.substr(uuidAt, 36)) || name[uuidAt - 1] != '.') return false;
    const std::string_view bundle = name.substr(1, uuidAt - 2);
    return bundle.size() > 4 && bundle.ends_with(".app");
}

bool isBefore(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes a regular file of this user that has one name, that last changed
// before the run registered and that no process has open: a write lease is
// granted only then, and while it is held an open by anyone else waits.
bool removeUnopenedFile(const fs::path& path, const timespec& registeredAt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    bool removed = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
        isBefore(st.st_ctim, registeredAt) && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
            removed = ::unlink(path.c_str()) == 0;
        }
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::close(fd);
    return removed;
}

bool removeOwnFolder(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    try {
        FileManager::defaultManager().removeItem(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<fs::path> entriesMatching(const fs::path& folder, bool (*matches)(std::string_view)) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (matches(it->path().filename().string())) found.push_back(it->path());
    }
    return found;
}

void sweepMounts(const fs::path& tool) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(runtimeFolder("nvk-hdiutil"), ec))) return;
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

fs::path InstallerRun::defaultFolder() { return runtimeFolder("nvk-installer"); }

InstallerRun::InstallerRun(fs::path folder, fs::path file, int fd, timespec registeredAt)
    : folder_(std::move(folder)), file_(std::move(file)), fd_(fd), registeredAt_(registeredAt) {}

std::shared_ptr<InstallerRun> InstallerRun::begin(const fs::path& folder) {
    // A run that ends may remove the folder between these steps: a few
    // tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
        if (!isPrivateFolder(folder)) return nullptr;
        std::string pattern = (folder / (std::string(kNewRunPrefix) + "XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) continue;
        // Locked before it takes the name others read as a run.
        const fs::path made = pattern;
        const fs::path file = folder / (std::string(kRunPrefix) + made.filename().string().substr(kNewRunPrefix.size()));
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(made.c_str(), file.c_str()) == 0 &&
            ::fstat(fd, &st) == 0) {
            return std::make_shared<InstallerRun>(folder, file, fd, st.st_ctim);
        }
        ::unlink(made.c_str());
        ::close(fd);
    }
    return nullptr;
}

InstallerRun::~InstallerRun() {
    // Unlinked while still locked: no other run takes it for an ended one's
    // and removes it under a new run's name.
    ::unlink(file_.c_str());
    ::close(fd_);
    ::rmdir(folder_.c_str());
}

bool InstallerRun::othersRunning() const {
    bool running = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (path == file_ || !(name.starts_with(kRunPrefix) || name.starts_with(kNewRunPrefix))) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        } else if (errno == EWOULDBLOCK) {
            running = true;
        }
        ::close(fd);
    }
    return running;
}

std::vector<fs::path> sweepInstallerLeftovers(const InstallerRun& run, const InstallerLeftoverPlaces& places) {
    std::vector<fs::path> removed;
    // Listed before the other runs are looked at: whatever a running
    // installer made is made after it registered.
    std::vector<fs::path> files = entriesMatching(places.temporaryDirectory, isPartialDownloadName);
    for (auto& path : entriesMatching(places.temporaryDirectory, isFinishedDownloadName)) files.push_back(std::move(path));
    std::vector<fs::path> copies;
    for (const auto& directory : places.applicationsDirectories) {
        for (auto& path : entriesMatching(directory, isPartialCopyName)) copies.push_back(std::move(path));
    }
    if (!files.empty() || !copies.empty()) {
        if (run.othersRunning()) {
            installerLog().info("Another installer is running: what ended installers left stays for later", {},
                                NVK_LOG_SITE("sweepInstallerLeftovers()"));
        } else {
            for (const auto& path : files) {
                if (removeUnopenedFile(path, run.registeredAt())) removed.push_back(path);
            }
            for (const auto& path : copies) {
                if (removeOwnFolder(path)) removed.push_back(path);
            }
        }
    }
    for (const auto& path : removed) {
        installerLog().info("Removed what an ended installer left: " + path.string(), {},
                            NVK_LOG_SITE("sweepInstallerLeftovers()"));
    }
    if (places.diskImageTool) sweepMounts(*places.diskImageTool);
    return removed;
}

}  // namespace nvk
