#include "nvk/FileWrapper.h"

#include "nvk/CocoaError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

void FileWrapper::write(const std::filesystem::path& path) const {
    std::string temporary = path.string() + ".XXXXXX";
    Descriptor file{::mkstemp(temporary.data())};
    if (file.fd < 0) throw fileError(errno, FileOperation::writing, path);
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return fileError(error, FileOperation::writing, path);
    };
    // mkstemp makes the file 0600; a saved document gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.fd, 0666 & ~mask) != 0) throw fail(errno);
    const auto& bytes = *contents_;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) throw fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail(errno);
}

}  // namespace nvk
