// A downloaded image's chunk table and chunks are outside input: whatever
// the bytes, the reader opens or refuses the image and decodes or reports
// damage within its memory bound, never reading or writing out of bounds.

#include "UdifPartitionReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("udif-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto reader = nvk::hdiutil::UdifPartitionReader::open(path)) {
        try {
            std::uint64_t total = 0;
            // Blocks read and zeros passed over in turn.
            for (auto block = reader->next(); !block.empty(); block = reader->next()) {
                total += block.size() + reader->skip(block.size());
                // Zero-filled stretches are cheap to announce: stop long before the bound.
                if (total > (std::uint64_t{256} << 20)) break;
            }
        } catch (const std::runtime_error&) {
        }
    }
    ::close(fd);
    return 0;
}
