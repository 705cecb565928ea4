#pragma once
// The standard file manager of the installation: an actor on a serial
// executor with its own thread, so the disk-image tool and file copies
// block that thread and never the main executor or the shared pool.
// Operations never overlap; each returns to its caller's executor.
//
// The disk-image tool is run directly (no shell):
//   <tool> attach <image> -nobrowse -plist -owner <pid>:<start time>
//       (output read as a property list; -owner names this process, so
//       its mount is swept once it has ended, and only then)
//   <tool> detach <mount point>
// Both output pipes are drained while the tool runs, so a chatty tool
// cannot block on a full pipe. An attach still running at its deadline
// (attachDeadline) is ended (SIGTERM) and fails as a refused attach does:
// a crafted image must not hold the installer for ever. A detach has a
// deadline too (detachDeadline). A detach the tool refuses is logged ("Failed
// to detach DMG, detach error message: " and its standard error) and not
// thrown: the caller goes on as after a detach.

#include "nvk/InstallerFileManager.h"
#include "nvk/PropertyList.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace nvk {

class InstallerRun;
class SerialExecutor;

// Where the installer finds its tool and installs to. Each value comes from
// the main bundle's information dictionary when set there to an absolute
// path, else the default:
//   "NVKDiskImageToolPath"          "/usr/bin/hdiutil"
//   "NVKApplicationsDirectory"      the local domain's Applications folder
//   "NVKUserApplicationsDirectory"  the user's Applications folder
struct InstallerFileManagerConfiguration {
    static constexpr const char* kDiskImageToolPathKey = "NVKDiskImageToolPath";
    static constexpr const char* kApplicationsDirectoryKey = "NVKApplicationsDirectory";
    static constexpr const char* kUserApplicationsDirectoryKey = "NVKUserApplicationsDirectory";

    std::filesystem::path diskImageToolPath = "/usr/bin/hdiutil";
    // None: FileManager's applicationDirectory of the domain.
    std::optional<std::filesystem::path> applicationsDirectory;
    std::optional<std::filesystem::path> userApplicationsDirectory;
    // How long an attach may run; none: attachDeadlineFor the image file's
    // size.
    std::optional<std::chrono::milliseconds> attachDeadline;

    // Generous for a real image on a slow disk: three minutes, and two more
    // for each GiB the image file holds (seven for a 2 GiB image).
    static std::chrono::milliseconds attachDeadlineFor(std::uintmax_t imageBytes);
    // How long a detach may run before the tool is ended (and the detach
    // logged as refused).
    std::chrono::milliseconds detachDeadline = std::chrono::minutes(5);

    static InstallerFileManagerConfiguration fromInfoDictionary(const PropertyList::Dictionary* info);
    static InstallerFileManagerConfiguration fromMainBundle();
};

class DefaultInstallerFileManager final : public InstallerFileManager {
public:
    explicit DefaultInstallerFileManager(InstallerFileManagerConfiguration configuration = {});

    const InstallerFileManagerConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<SerialExecutor>& executor() const { return executor_; }

    Async<URL> mountDMG(URL image) override;
    Async<std::optional<URL>> findApplicationBundle(URL mountPoint) override;
    Async<URL> copyApplication(URL application, URL directory) override;
    Async<void> detachDMG(URL mountPoint) override;
    Async<void> removeItem(URL url) override;
    Async<URL> applicationsDirectory(SearchPathDomainMask domain) override;

    // Enqueues, as this actor's next job, the removal of what installers
    // that have ended left behind (InstallerLeftovers.h): in the temporary
    // folder, both Applications folders and the tool's mount folder. Any
    // operation called later runs after it. copyApplication holds the
    // Applications folder it copies into (ApplicationsFolderHold) whether
    // or not a sweep runs.
    void sweepLeftoversFirst(std::shared_ptr<const InstallerRun> run);

    // The error domain of a failed attach; the code is the tool's exit status.
    static constexpr const char* kDiskImageToolErrorDomain = "HDIUtil";
    // The mount point of the first entity that names one. Throws the
    // file-read-unknown error (code 256, with the image URL) when the
    // output has no usable "mount-point".
    static URL mountPointFromAttachOutput(const PropertyList& output, const URL& image);

private:
    InstallerFileManagerConfiguration configuration_;
    std::shared_ptr<SerialExecutor> executor_;
};

}  // namespace nvk
