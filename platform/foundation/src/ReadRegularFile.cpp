/*
 * Reads a regular file into memory, up to a byte limit, for the public functions, which differ
 * only in result type and starting directory. The file is opened first and then examined through
 * its descriptor, so the checks apply to the very file that is read even if the path changes
 * meanwhile.
 */
#include "nvk/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nvk {
namespace {

template <class Buffer>
std::optional<Buffer> readInto(int directory, const std::filesystem::path& path, std::size_t limit,
                               OversizedFile oversized, FinalSymlink link) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, since the file type is
    // checked only afterwards.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (link == FinalSymlink::refuse) flags |= O_NOFOLLOW;
    const int fd = ::openat(directory, path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (oversized == OversizedFile::refuse && static_cast<std::uintmax_t>(status.st_size) > limit)) {
        ::close(fd);
        return std::nullopt;
    }
    // When oversized files are not refused, the limit cuts them: 10 bytes with a limit of 4 yield
    // the first 4.
    Buffer buffer(static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(status.st_size), limit)),
                  {});
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        // An interrupted read is retried; a short one just continues the loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A read error or a file that shrank gives no result, whereas an empty file gives an empty
    // buffer.
    if (done != buffer.size()) return std::nullopt;
    return buffer;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit,
                                           OversizedFile oversized, FinalSymlink link) {
    return readInto<std::string>(AT_FDCWD, path, limit, oversized, link);
}

std::optional<std::string> readRegularFileAt(int directory, const std::filesystem::path& name, std::size_t limit,
                                             OversizedFile oversized, FinalSymlink link) {
    return readInto<std::string>(directory, name, limit, oversized, link);
}

std::optional<std::vector<std::uint8_t>> readRegularFileBytes(const std::filesystem::path& path, std::size_t limit,
                                                              OversizedFile oversized, FinalSymlink link) {
    return readInto<std::vector<std::uint8_t>>(AT_FDCWD, path, limit, oversized, link);
}

}  // namespace nvk
