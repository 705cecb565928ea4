#include "nvk/FileWrapper.h"

#include "nvk/CocoaError.h"
#include "nvk/FinalLinkTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace nvk {

namespace {
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

FileWrapper FileWrapper::regularFile(std::vector<std::uint8_t> contents) {
    return FileWrapper(std::make_shared<const std::vector<std::uint8_t>>(std::move(contents)));
}

std::vector<std::uint8_t> FileWrapper::readContents(const URL& url) {
    const std::filesystem::path path = url.path();
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw fileError(errno, FileOperation::reading, path);
    std::vector<std::uint8_t> contents;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError(errno, FileOperation::reading, path);
        if (n == 0) break;
        contents.insert(contents.end(), buffer, buffer + n);
    }
    return contents;
}

namespace {
// A new file beside path, with a short hidden name (so that every valid
// file name can be written), created exclusively with mode 0666 so that
// the kernel applies the umask (and a default ACL) itself: reading the
// umask means setting it, which would change it for every thread meanwhile.
Descriptor createTemporary(const std::filesystem::path& path, std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string letters;
        for (int i = 0; i < 12; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
        name = (path.parent_path() / ("." + letters + ".tmp")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return {fd};
    }
    errno = EEXIST;
    return {-1};
}
}  // namespace

void FileWrapper::write(const std::filesystem::path& path) const {
    // Through a link: the file it leads to is written, the link stays.
    const std::filesystem::path target = finalLinkTarget(path);
    std::string temporary;
    Descriptor file = createTemporary(target, temporary);
    if (file.fd < 0) throw fileError(errno, FileOperation::writing, path);
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return fileError(error, FileOperation::writing, path);
    };
    // A replaced file keeps its permissions (a private 0600 file stays
    // private); set-id bits are not carried over to new contents.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(file.fd, existing.st_mode & 0777) != 0) {
        throw fail(errno);
    }
    const auto& bytes = *contents_;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) throw fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw fail(errno);
}

}  // namespace nvk
