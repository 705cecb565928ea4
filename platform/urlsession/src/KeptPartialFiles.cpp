/*
 * Holds partial files by open descriptor and passes each on to a single taker. keep() takes over a
 * descriptor, claim() moves it into a PartialFileClaim, and release() hands it on, cut to the
 * offset. A holder that still has the descriptor at its end closes it and removes the file.
 */
#include "KeptPartialFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace nvk::detail {

namespace {

// Inode numbers are unique only within one device, so both are compared.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether fd is still a regular file of this user, under path and no other
// name, at least offset long: one a download may go on from.
bool fitToGoOn(const std::filesystem::path& path, int fd, std::int64_t offset) {
    struct stat open {}, named {};
    // lstat() does not follow links, so a symbolic link put at path fails the comparison.
    return ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_uid == ::geteuid() && open.st_nlink == 1 &&
           open.st_size >= offset && ::lstat(path.c_str(), &named) == 0 && sameFile(open, named);
}

}  // namespace

void removeIfSame(const std::filesystem::path& path, int fd) {
    struct stat open {}, named {};
    if (::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(open, named)) ::unlink(path.c_str());
}

PartialFileClaim::~PartialFileClaim() {
    // After release() the file belongs to its taker and must stay.
    if (fd_ < 0) return;
    removeIfSame(file_, fd_);
    ::close(fd_);
}

bool PartialFileClaim::isUsable(std::int64_t offset) {
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && fitToGoOn(file_, fd_, offset);
}

std::pair<std::filesystem::path, int> PartialFileClaim::release(std::int64_t offset) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return {{}, -1};
    const int fd = std::exchange(fd_, -1);
    auto file = std::exchange(file_, {});
    // The size is checked before the cut because ftruncate() would pad a shorter file with zeros.
    // With 1000 bytes and offset 800, the file is cut to 800 and the seek must return 800.
    if (!fitToGoOn(file, fd, offset) || ::ftruncate(fd, offset) != 0 || ::lseek(fd, 0, SEEK_END) != offset) {
        removeIfSame(file, fd);
        ::close(fd);
        return {{}, -1};
    }
    return {std::move(file), fd};
}

KeptPartialFiles::~KeptPartialFiles() {
    for (const auto& [path, kept] : kept_) {
        removeIfSame(path, kept.fd);
        ::close(kept.fd);
    }
}

void KeptPartialFiles::keep(const std::filesystem::path& file, int fd, Purpose purpose) {
    std::lock_guard lock(mutex_);
    // Makes the name claimable again after an earlier claim.
    claimed_.erase(file.string());
    // A name kept again (its task was cancelled for resume data once more)
    // holds the newer file.
    if (const auto it = kept_.find(file.string()); it != kept_.end()) ::close(it->second.fd);
    kept_[file.string()] = Kept{fd, std::move(purpose)};
}

KeptPartialFiles::Outcome KeptPartialFiles::claim(const std::filesystem::path& file, const Purpose& purpose,
                                                  std::shared_ptr<PartialFileClaim>& claim) {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(file.string());
    if (it == kept_.end()) return claimed_.contains(file.string()) ? Outcome::taken : Outcome::unknown;
    if (!(it->second.purpose == purpose)) return Outcome::unknown;
    claim = std::make_shared<PartialFileClaim>(file, it->second.fd);
    // Must come before the erase, which destroys the key that it refers to.
    claimed_.insert(it->first);
    kept_.erase(it);
    return Outcome::claimed;
}

}  // namespace nvk::detail
