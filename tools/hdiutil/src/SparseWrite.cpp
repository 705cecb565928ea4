/*
 * Splits data at the file's 4 KiB block boundaries, joins neighbouring blocks that hold data into
 * runs and writes only those. Each run is charged to the budget before its first byte is written.
 */
#include "SparseWrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nvk::hdiutil {

namespace sparse_write {

constexpr std::uint64_t kHoleBlock = 4096;

// Comparing the bytes with themselves shifted by one proves all equal to the first, which is zero.
bool allZero(const char* p, std::size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

int writeAll(int fd, const char* p, std::size_t n, std::uint64_t offset, WriteBudget& budget) {
    budget.take(n);
    while (n > 0) {
        const ssize_t written = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A write of nothing counts as EIO, or the loop would never end.
        if (written <= 0) return written < 0 ? errno : EIO;
        p += written;
        n -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

}  // namespace sparse_write

int writeSparse(int fd, std::string_view data, std::uint64_t offset, WriteBudget& budget) {
    using namespace sparse_write;
    // Runs of blocks that hold a byte other than zero, each written at once.
    std::size_t runStart = 0;
    std::size_t at = 0;
    bool inRun = false;
    while (at < data.size()) {
        // With offset 6000 and at 0, blockEnd is 8192 and the first piece 2192 bytes; later pieces
        // start on a boundary.
        const std::uint64_t blockEnd = (offset + at) / kHoleBlock * kHoleBlock + kHoleBlock;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockEnd - offset - at, data.size() - at));
        const bool zero = allZero(data.data() + at, length);
        if (!zero && !inRun) {
            runStart = at;
            inRun = true;
        } else if (zero && inRun) {
            const int error = writeAll(fd, data.data() + runStart, at - runStart, offset + runStart, budget);
            if (error) return error;
            inRun = false;
        }
        at += length;
    }
    if (inRun) return writeAll(fd, data.data() + runStart, at - runStart, offset + runStart, budget);
    return 0;
}

}  // namespace nvk::hdiutil
