/*
 * Opens a file and serves its bytes from a read-only mapping or, when the file is empty, not
 * regular or cannot be mapped, from a vector filled by read. A non-null mapping_ says which of the
 * two is in use, and bytes() and the destructor both go by it.
 */
#include "MappedFile.h"

#include "nvk/Error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvk {
namespace {

// Taking the code as an argument fixes errno before building the message or closing the descriptor
// can change it.
[[noreturn]] void throwErrno(int code) {
    throw Error(std::string(kPOSIXErrorDomain), code, std::strerror(code));
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throwErrno(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throwErrno(errno);
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);

    // mmap refuses a length of zero, so an empty file takes the read loop and ends with no bytes.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        void* mapping = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            mappedSize_ = static_cast<std::size_t>(info.st_size);
            // The mapping stays valid after the descriptor is closed on return.
            return;
        }
    }
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        if (count == 0) break;
        copy_.insert(copy_.end(), buffer, buffer + count);
    }
}

MappedFile::~MappedFile() {
    if (mapping_) ::munmap(mapping_, mappedSize_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      copy_(std::move(other.copy_)) {}

std::span<const std::uint8_t> MappedFile::bytes() const noexcept {
    if (mapping_) return {static_cast<const std::uint8_t*>(mapping_), mappedSize_};
    return copy_;
}

}  // namespace nvk
