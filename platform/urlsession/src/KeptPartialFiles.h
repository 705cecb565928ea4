#pragma once
// The partial files a session kept for resume data. Resume data is only a
// name in the temporary folder, which every session and process of this
// user shares, so a session goes on only from a file it kept itself, for
// the resume data it was kept for (the same address, length and
// validator: resume data edited to name another download's file would
// splice two files), and only one task takes each: the first task made
// from the resume data claims the file, and a second one learns that it
// is taken. A claim by other resume data leaves the file to its own. Each
// kept file stays open here, so a file put under its name later is never
// taken for it (nor removed in its place). Files no task claimed go when
// the session's engine goes.
//
// Any thread may call; the registry's lock guards its tables only.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace nvk::detail {

// Removes path when it still names the open file fd.
void removeIfSame(const std::filesystem::path& path, int fd);

// One task's hold on a kept file: its name and an open descriptor of it.
// The transfer that goes on takes the file over (release); a task that
// never starts one leaves the file to this hold, which removes it.
class PartialFileClaim {
public:
    PartialFileClaim(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
    ~PartialFileClaim();
    PartialFileClaim(const PartialFileClaim&) = delete;
    PartialFileClaim& operator=(const PartialFileClaim&) = delete;

    // The name, and a descriptor open for writing at offset (the file cut
    // there), once; empty and -1 afterwards (a second start of the same
    // task) or when the file is no longer fit to go on from.
    std::pair<std::filesystem::path, int> release(std::int64_t offset);
    // Whether the file can still be gone on from at offset.
    bool isUsable(std::int64_t offset);

private:
    std::mutex mutex_;
    std::filesystem::path file_;
    int fd_ = -1;
};

class KeptPartialFiles {
public:
    KeptPartialFiles() = default;
    // Removes the files no task claimed: resume data naming them can no
    // longer be used.
    ~KeptPartialFiles();
    KeptPartialFiles(const KeptPartialFiles&) = delete;
    KeptPartialFiles& operator=(const KeptPartialFiles&) = delete;

    // What a kept file was kept for: the resume data's address (as text),
    // length and validator.
    struct Purpose {
        std::string url;
        std::int64_t length = 0;
        std::string validator;
        bool operator==(const Purpose&) const = default;
    };

    // Keeps file, open as fd (which the registry now owns), for purpose.
    void keep(const std::filesystem::path& file, int fd, Purpose purpose);

    enum class Outcome { claimed, taken, unknown };
    // The hold on file when it is kept for purpose and unclaimed; taken
    // when a task claimed it before; unknown when this session never kept
    // it, or kept it for another purpose (it then stays kept).
    Outcome claim(const std::filesystem::path& file, const Purpose& purpose, std::shared_ptr<PartialFileClaim>& claim);

private:
    struct Kept {
        int fd = -1;
        Purpose purpose;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
    std::unordered_set<std::string> claimed_;
};

}  // namespace nvk::detail
