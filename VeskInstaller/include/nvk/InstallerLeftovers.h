#pragma once
// What an installer that was killed leaves behind, and how a later run
// finds and removes it without touching what a running installer holds.
//
// Every leftover is tied to the run that made it by a lock that run holds,
// where the leftover is, whatever the environment of either run (TMPDIR,
// XDG_RUNTIME_DIR): the kernel drops a lock when its process ends, however
// it ends, so what is no longer held belongs to a run that has ended.
// - In the temporary folder: each run makes a private folder of its own,
//   "nvk-installer-run-XXXXXX" (mkdtemp), holds a shared flock on it for as
//   long as it runs, and keeps its downloads there (the URL session's file
//   while it downloads, then "KavelDownload-<UUID>.dmg"). A run folder of
//   this user's that the sweep can lock exclusively is an ended run's and
//   goes with all it holds. Nothing else in the temporary folder is the
//   installer's: files of the shared URL session ("nvk-download-*.tmp")
//   belong to whichever program made them and are never touched.
// - In an Applications folder: while a run copies a bundle in, it holds an
//   exclusive flock on a file of its own beside it,
//   ".nvk-installer-copying-XXXXXX". The hidden copies there, the file
//   manager's hidden siblings of a bundle (FileManager::hiddenSiblingName:
//   ".<head>.<UUID>.tmp" holding a copy being made, ".<head>.<UUID>.replaced"
//   an installed bundle set aside for its replacement, each under the
//   bundle's own name, for every name isApplicationBundleName takes and
//   of any length), are listed first and the holds looked at after: while any hold of this user's is held,
//   nothing in that folder is touched; copies are made only under a hold,
//   so none a running installer makes is ever among those removed.
//   Where no bundle of a name is visible but an installed one was set
//   aside (a kill between the two renames of a replacement without an
//   atomic exchange), the newest set-aside one is put back first.
// Nothing changed after the sweeping run registered is removed, only
// folders of this user with exactly these names are, and links are never
// followed. The disk-image tool's mounts go with "<tool> sweep" when the
// owner they name (an installer that attached them) has ended, or when
// their attach was killed half-way; mounts made for other callers, which
// name no owner, are never touched.
//
// The sweep runs at start, on the file manager's thread before any
// installation step. It looks for run folders in this run's temporary
// folder and in /tmp: a killed run's folder in another TMPDIR goes with the
// next run started with that TMPDIR.

#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nvk {

class InstallerRun {
public:
    // Registers this process with a new run folder in temporaryDirectory;
    // none when it cannot be made or locked, or when other users could
    // replace what temporaryDirectory holds (nvk::trustedFolder: a shared
    // folder without the sticky bit).
    static std::shared_ptr<InstallerRun> begin(const std::filesystem::path& temporaryDirectory);
    // In the platform's temporary directory.
    static std::shared_ptr<InstallerRun> begin();

    // Removes the run folder and what is left in it now, once: the process
    // is ending, whoever still holds the run (a sweep still running on
    // another thread, whose jobs outlive main). Any thread.
    void finish();
    // Finishes the run if that has not been done.
    ~InstallerRun();
    InstallerRun(const InstallerRun&) = delete;
    InstallerRun& operator=(const InstallerRun&) = delete;

    // Where this run keeps its downloads.
    const std::filesystem::path& folder() const { return folder_; }
    // The change time of the run folder when it was registered: what
    // changed later was made after the run registered.
    const timespec& registeredAt() const { return registeredAt_; }

    InstallerRun(std::filesystem::path folder, int fd, timespec registeredAt);

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    timespec registeredAt_{};
    std::once_flag finished_;
};

// Held while a bundle is copied into an Applications folder (see above).
class ApplicationsFolderHold {
public:
    // None when the folder takes no file (then no copy can be made there
    // either).
    static std::unique_ptr<ApplicationsFolderHold> take(const std::filesystem::path& folder);
    ~ApplicationsFolderHold();
    ApplicationsFolderHold(const ApplicationsFolderHold&) = delete;
    ApplicationsFolderHold& operator=(const ApplicationsFolderHold&) = delete;

    ApplicationsFolderHold(std::filesystem::path file, int fd);

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

struct InstallerLeftoverPlaces {
    // Where runs keep their folders; each is swept once, and only when it
    // is a trusted folder (nvk::trustedFolder). The installer names its own
    // temporary folder and /tmp.
    std::vector<std::filesystem::path> temporaryDirectories;
    std::vector<std::filesystem::path> applicationsDirectories;
    // Run with "sweep"; none skips the mounts.
    std::optional<std::filesystem::path> diskImageTool;
};

// Removes what ended runs left in places (see above), puts back a set-aside
// installed bundle where none is visible, and returns the paths removed.
// Blocking; never throws.
std::vector<std::filesystem::path> sweepInstallerLeftovers(const InstallerRun& run, const InstallerLeftoverPlaces& places);

}  // namespace nvk
