#pragma once
// What an installer that was killed leaves behind, and how a later run
// finds and removes it without touching what a running installer holds.
//
// Every running installer registers itself: it holds an exclusive flock on
// a file of its own ("run-XXXXXX") in a private folder of the user's
// ($XDG_RUNTIME_DIR/nvk-installer when that names a folder, else
// ${TMPDIR:-/tmp}/nvk-installer-<uid>) for as long as it runs. The kernel
// drops the lock when the process ends, however it ends, so a file whose
// lock can be taken belongs to a run that has ended.
//
// At start the installer sweeps, on the file manager's thread before any
// installation step:
// - partial downloads of the URL session ("nvk-download-XXXXXX.tmp") and
//   finished ones ("KavelDownload-<UUID>.dmg") in the temporary folder that
//   no process has open (a write lease can be taken on them), and hidden
//   partial copies (".<name>.app.<UUID>.tmp") in the Applications folders,
//   but only when no other installer runs: each of those is made after its
//   run registered, and the run is checked after they were listed, so
//   nothing a running installer made is ever among them. The sweep is this
//   run's first file step; a download of its own that already exists is
//   held open or changed after the run registered, and either keeps it;
// - the disk-image tool's mounts whose makers have all ended ("<tool>
//   sweep"; the tool records who asked for each mount).
// Only regular files and folders of this user with exactly these names are
// removed; links are never followed.

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

class InstallerRun {
public:
    // Registers this process in folder (made private when missing); none
    // when the folder is not a private folder of this user or the file
    // cannot be made.
    static std::shared_ptr<InstallerRun> begin(const std::filesystem::path& folder = defaultFolder());
    static std::filesystem::path defaultFolder();

    // Removes this run's file, and the folder once no run is left in it.
    ~InstallerRun();
    InstallerRun(const InstallerRun&) = delete;
    InstallerRun& operator=(const InstallerRun&) = delete;

    // Whether another registered run is still running. The files of ended
    // runs are removed on the way.
    bool othersRunning() const;

    const std::filesystem::path& file() const { return file_; }
    // The change time of this run's file: what changed later was made
    // after the run registered.
    const timespec& registeredAt() const { return registeredAt_; }

    InstallerRun(std::filesystem::path folder, std::filesystem::path file, int fd, timespec registeredAt);

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    int fd_ = -1;
    timespec registeredAt_{};
};

struct InstallerLeftoverPlaces {
    std::filesystem::path temporaryDirectory;
    std::vector<std::filesystem::path> applicationsDirectories;
    // Run with "sweep" when its mount folder exists; none skips the mounts.
    std::optional<std::filesystem::path> diskImageTool;
};

// Removes what ended runs left in places (see above) and returns the paths
// removed. Blocking; never throws.
std::vector<std::filesystem::path> sweepInstallerLeftovers(const InstallerRun& run, const InstallerLeftoverPlaces& places);

}  // namespace nvk
