#include "nvk/DefaultInstallerFileManager.h"

#include "nvk/ApplicationBundleCheck.h"
#include "nvk/Bundle.h"
#include "nvk/CocoaError.h"
#include "nvk/InstallerLeftovers.h"
#include "nvk/InstallerLog.h"
#include "nvk/InstallerPhaseLog.h"
#include "nvk/Process.h"
#include "nvk/SerialExecutor.h"
#include "nvk/UTF8.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>

namespace nvk {
namespace {

std::optional<std::filesystem::path> absolutePath(const PropertyList::Dictionary* info, std::string_view key) {
    if (!info) return std::nullopt;
    const PropertyList* value = info->find(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    std::filesystem::path path(*value->string());
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

Error fileReadUnknown(const URL& image) {
    return Error(std::string(kCocoaErrorDomain), CocoaError::fileReadUnknown,
                 "The file could not be read because of an unknown error",
                 {{std::string(kURLErrorKey), image.absoluteString()}});
}

// The tool's standard error as text, "unknown" when empty or not UTF-8.
std::string attachErrorMessage(const std::string& standardError) {
    if (standardError.empty() || !isWellFormedUTF8(standardError)) return "unknown";
    return standardError;
}

// "<pid>:<start time>" of this process (field 22 of /proc/self/stat, clock
// ticks since boot), as the tool's -owner takes it: the mount goes once
// this process has ended, and not while any other process that reuses the
// number runs. None when it cannot be read.
std::optional<std::string> ownerName() {
    std::ifstream in("/proc/self/stat");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string stat = buffer.str();
    // The command name in parentheses may hold anything: fields are
    // counted after its last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) {
            if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
            return std::to_string(::getpid()) + ":" + field;
        }
    }
    return std::nullopt;
}

// Waits for the child; past the deadline it is ended (SIGTERM, then SIGKILL
// if it is still there kGraceAfterTerminate later) and reaped. True when it
// was ended so.
constexpr std::chrono::seconds kGraceAfterTerminate{5};

bool waitUntilExitOrEnd(Process& process, std::chrono::milliseconds deadline) {
    std::mutex mutex;
    std::condition_variable exited;
    bool done = false;
    bool ended = false;
    std::thread watcher([&] {
        std::unique_lock lock(mutex);
        if (!exited.wait_for(lock, deadline, [&] { return done; })) {
            ended = true;
            process.terminate();
            if (!exited.wait_for(lock, kGraceAfterTerminate, [&] { return done; })) process.kill();
        }
    });
    process.waitUntilExit();
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    exited.notify_all();
    watcher.join();
    return ended;
}

}  // namespace

InstallerFileManagerConfiguration InstallerFileManagerConfiguration::fromInfoDictionary(
    const PropertyList::Dictionary* info) {
    InstallerFileManagerConfiguration configuration;
    if (auto tool = absolutePath(info, kDiskImageToolPathKey)) configuration.diskImageToolPath = *tool;
    configuration.applicationsDirectory = absolutePath(info, kApplicationsDirectoryKey);
    configuration.userApplicationsDirectory = absolutePath(info, kUserApplicationsDirectoryKey);
    return configuration;
}

InstallerFileManagerConfiguration InstallerFileManagerConfiguration::fromMainBundle() {
    auto bundle = Bundle::main();
    const auto& info = bundle ? bundle->infoDictionary() : std::nullopt;
    return fromInfoDictionary(info ? &*info : nullptr);
}

std::chrono::milliseconds InstallerFileManagerConfiguration::attachDeadlineFor(std::uintmax_t imageBytes) {
    constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
    const std::uintmax_t gibibytes = std::min<std::uintmax_t>((imageBytes + kGiB - 1) / kGiB, 1024);
    return std::chrono::minutes(3) + std::chrono::minutes(2) * static_cast<std::int64_t>(gibibytes);
}

DefaultInstallerFileManager::DefaultInstallerFileManager(InstallerFileManagerConfiguration configuration)
    : configuration_(std::move(configuration)),
      executor_(SerialExecutor::makeWithOwnThread("com.norvik.installer.file-manager")) {}

URL DefaultInstallerFileManager::mountPointFromAttachOutput(const PropertyList& output, const URL& image) {
    const auto* entities = output.find("system-entities");
    if (!output.dictionary() || !entities || !entities->array()) throw fileReadUnknown(image);
    for (const auto& entity : *entities->array()) {
        if (!entity.dictionary()) throw fileReadUnknown(image);
    }
    for (const auto& entity : *entities->array()) {
        const PropertyList* mountPoint = entity.find("mount-point");
        if (!mountPoint) continue;
        if (!mountPoint->string()) throw fileReadUnknown(image);
        return URL::fileURL(*mountPoint->string());
    }
    throw fileReadUnknown(image);
}

Async<URL> DefaultInstallerFileManager::mountDMG(URL image) {
    co_await executor_->hop();
    markInstallerPhase("attach.start");
    // Heap pages freed by the download and its progress drawing go back to
    // the system before the tool and 7-Zip start beside this process,
    // rather than staying resident through the attach.
    ::malloc_trim(0);
    Process::Configuration configuration;
    configuration.executablePath = configuration_.diskImageToolPath;
    configuration.arguments = {"attach", image.path(), "-nobrowse", "-plist"};
    // The mount is this process's: removed by a later installer's start-up
    // sweep once it has ended, and by the tool itself if it ends first.
    if (const auto owner = ownerName()) configuration.arguments.insert(configuration.arguments.end(), {"-owner", *owner});
    // No prompt of the tool can wait for input that never comes.
    configuration.standardInput = Process::StandardStream::nullDevice;
    configuration.standardOutput = Process::StandardStream::pipe;
    configuration.standardError = Process::StandardStream::pipe;
    std::error_code sizeUnknown;
    const auto imageBytes = std::filesystem::file_size(image.path(), sizeUnknown);
    const auto deadline = configuration_.attachDeadline.value_or(
        InstallerFileManagerConfiguration::attachDeadlineFor(sizeUnknown ? 0 : imageBytes));
    Process process(std::move(configuration));
    process.run();  // a launch failure is thrown as it is, unlogged
    const bool ended = waitUntilExitOrEnd(process, deadline);
    markInstallerPhase("attach.end");
    // One that ended as it came to its deadline counts as finished.
    const bool timedOut = ended && (process.terminationStatus() != 0 ||
                                    process.terminationReason() != Process::TerminationReason::exit);

    ErrorPtr failure;
    std::optional<URL> mountPoint;
    std::string message = attachErrorMessage(process.standardErrorData());
    if (timedOut) message = "the tool did not finish within " + std::to_string(deadline.count() / 1000) + " s";
    if (timedOut || process.terminationStatus() != 0 || process.terminationReason() != Process::TerminationReason::exit) {
        const std::string description = "hdiutil attach failed";
        failure = std::make_shared<Error>(kDiskImageToolErrorDomain, process.terminationStatus(), description,
                                          ErrorUserInfo{{std::string(kLocalizedDescriptionKey), description}});
    } else if (process.standardOutputData().empty()) {
        failure = fileReadUnknown(image).clone();
    } else {
        failure = capture([&] {
            mountPoint = mountPointFromAttachOutput(PropertyList::parse(process.standardOutputData()), image);
        });
    }
    if (failure) {
        installerLog().error("Failed to mount DMG, attach error message: " + message, {.error = failure},
                             NVK_LOG_SITE("mountDMG(at:)"));
        failure->raise();
    }
    co_return *mountPoint;
}

Async<std::optional<URL>> DefaultInstallerFileManager::findApplicationBundle(URL mountPoint) {
    co_await executor_->hop();
    const auto& fileManager = FileManager::defaultManager();
    const std::filesystem::path root = mountPoint.path();
    for (const auto& name : fileManager.contentsOfDirectory(root)) {
        if (isApplicationBundleName(name)) {
            bool isDirectory = false;
            fileManager.fileExists(root / name, isDirectory);
            co_return mountPoint.appendingPathComponent(name, isDirectory);
        }
    }
    co_return std::nullopt;
}

Async<URL> DefaultInstallerFileManager::copyApplication(URL application, URL directory) {
    co_await executor_->hop();
    markInstallerPhase("copy.start");
    // What is no application is refused before anything is copied: a link
    // would install a pointer to wherever it leads, out of the image too.
    checkApplicationBundle(application);
    const URL destination = directory.appendingPathComponent(application.lastPathComponent(), application.hasDirectoryPath());
    // Held until the copy is in place: no other installer's start-up sweep
    // takes the hidden copy for an ended run's.
    const auto hold = ApplicationsFolderHold::take(std::filesystem::path(directory.path()));
    // The installed copy stays in place until the new one is complete.
    FileManager::defaultManager().copyItemReplacing(std::filesystem::path(application.path()),
                                                    std::filesystem::path(destination.path()));
    markInstallerPhase("copy.end");
    co_return destination;
}

Async<void> DefaultInstallerFileManager::detachDMG(URL mountPoint) {
    co_await executor_->hop();
    markInstallerPhase("detach.start");
    Process::Configuration configuration;
    configuration.executablePath = configuration_.diskImageToolPath;
    configuration.arguments = {"detach", mountPoint.path()};
    configuration.standardInput = Process::StandardStream::nullDevice;
    configuration.standardOutput = Process::StandardStream::nullDevice;
    configuration.standardError = Process::StandardStream::pipe;
    Process process(std::move(configuration));
    process.run();
    const bool ended = waitUntilExitOrEnd(process, configuration_.detachDeadline);
    markInstallerPhase("detach.end");
    // A refused detach is not the caller's failure, but it leaves the
    // unpacked volume behind: it is logged.
    if (process.terminationStatus() != 0 || process.terminationReason() != Process::TerminationReason::exit) {
        const std::string description = "hdiutil detach failed";
        const auto failure = std::make_shared<Error>(kDiskImageToolErrorDomain, process.terminationStatus(), description,
                                                     ErrorUserInfo{{std::string(kLocalizedDescriptionKey), description}});
        installerLog().error("Failed to detach DMG, detach error message: " +
                                 (ended ? "the tool did not finish within " +
                                              std::to_string(configuration_.detachDeadline.count() / 1000) + " s"
                                        : attachErrorMessage(process.standardErrorData())),
                             {.error = failure}, NVK_LOG_SITE("detachDMG(at:)"));
    }
}

Async<void> DefaultInstallerFileManager::removeItem(URL url) {
    co_await executor_->hop();
    FileManager::defaultManager().removeItem(url);
    markInstallerPhase("remove.end");
}

Async<URL> DefaultInstallerFileManager::applicationsDirectory(SearchPathDomainMask domain) {
    co_await executor_->hop();
    const auto& configured = domain == SearchPathDomainMask::localDomainMask ? configuration_.applicationsDirectory
                                                                            : configuration_.userApplicationsDirectory;
    if (configured) {
        FileManager::defaultManager().createDirectory(*configured, true);
        co_return URL::fileURL(configured->string(), true);
    }
    co_return FileManager::defaultManager().url(FileManager::SearchPathDirectory::applicationDirectory, domain,
                                                std::nullopt, true);
}

void DefaultInstallerFileManager::sweepLeftoversFirst(std::shared_ptr<const InstallerRun> run) {
    if (!run) return;
    executor_->enqueue([configuration = configuration_, run] {
        const auto& fileManager = FileManager::defaultManager();
        InstallerLeftoverPlaces places;
        // This run's own temporary folder and /tmp, where a run without
        // TMPDIR (or with one the rule passed over) made its folder.
        places.temporaryDirectories = {run->folder().parent_path(), "/tmp"};
        for (const auto domain : {SearchPathDomainMask::localDomainMask, SearchPathDomainMask::userDomainMask}) {
            const auto& configured = domain == SearchPathDomainMask::localDomainMask
                                         ? configuration.applicationsDirectory
                                         : configuration.userApplicationsDirectory;
            if (configured) {
                places.applicationsDirectories.push_back(*configured);
                continue;
            }
            std::optional<URL> folder;
            if (!capture([&] {
                    folder = fileManager.url(FileManager::SearchPathDirectory::applicationDirectory, domain,
                                             std::nullopt, false);
                })) {
                places.applicationsDirectories.emplace_back(folder->path());
            }
        }
        places.diskImageTool = configuration.diskImageToolPath;
        sweepInstallerLeftovers(*run, places);
    });
}

}  // namespace nvk
