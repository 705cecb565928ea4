#pragma once
// The file side of a user-defaults suite: reading a suite file as outside
// input, keeping damaged files aside, writing atomically, and the advisory
// lock that makes a read-merge-write of one process whole for the others.

#include "nvk/PropertyList.h"

#include <sys/types.h>

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace nvk::defaults_file {

// Far above what settings hold; a bigger file is not read.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

// Tells one version of a file from another: every save renames a new file
// into place, so another save shows as another inode or time.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(const std::filesystem::path& file);

using Values = std::map<std::string, PropertyList, std::less<>>;

struct ReadResult {
    enum class Status { missing, read, damaged } status = Status::missing;
    Values values;
    Identity identity;
    std::string problem;  // why it is damaged
};

// Opens only a regular file (no link followed, no wait on a FIFO), at most
// kMaxFileBytes, holding a dictionary at the top.
ReadResult read(const std::filesystem::path& file);

// Moves the file to "<file>.damaged-<UTC time>-<pid>[-<n>]", never over
// another file. The new path, or none when it could not be moved.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file);

// Writes the values through a temporary file in the same folder (mode 0600,
// fsync, rename). The written file's identity, or the errno text.
struct WriteResult {
    bool ok = false;
    Identity identity;
    std::string problem;
};
WriteResult write(const std::filesystem::path& file, const Values& values);

// An exclusive flock on the suite's folder, taken within a bounded wait so a
// stopped process cannot hold the saves of others for good.
class FolderLock {
public:
    // How long a save waits for another process's save of the same folder:
    // a save in the background briefly (it is tried again soon after), one
    // the program asked for or the last one at exit far longer, so a busy
    // machine's slow saves of others do not fail it.
    static constexpr std::chrono::milliseconds kBriefWait{2000};
    static constexpr std::chrono::milliseconds kPatientWait{30000};

    // create: make the folder first (a save); otherwise a missing folder
    // gives a held lock with nothing under it.
    FolderLock(const std::filesystem::path& folder, bool create, std::chrono::milliseconds wait = kBriefWait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    bool held_ = false;
    std::string problem_;
};

}  // namespace nvk::defaults_file
