/*
 * Does the counting behind the write limit: the allowance for an image, the running total of a
 * budget, and the bytes that listed items or files on disk stand for. Sums over items and files
 * stop at the 64-bit maximum, so huge declared sizes cannot wrap round to a small total that would
 * fit.
 */
#include "ExtractionBound.h"

#include <sys/stat.h>

#include <limits>
#include <set>
#include <system_error>
#include <utility>

namespace nvk::hdiutil {

namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

}  // namespace

// An image of 1 MiB may write 16 + 64 = 80 MiB. The division tests for overflow before
// multiplying.
std::uint64_t writeAllowance(std::uint64_t imageBytes) {
    return imageBytes > (kMax - kWrittenBytesSlack) / kWrittenBytesPerImageByte
               ? kMax
               : imageBytes * kWrittenBytesPerImageByte + kWrittenBytesSlack;
}

void WriteBudget::take(std::uint64_t count) {
    if (!fits(count)) throw WriteBoundExceeded();
    spent_ += count;
}

std::uint64_t listedItemBytes(const std::vector<ListedItem>& items) {
    std::uint64_t total = 0;
    for (const auto& item : items) {
        total = add(total, kItemBytes);
        if (!item.size || item.mode.starts_with('d') || item.mode.starts_with('l')) continue;
        total = add(total, *item.size);
    }
    return total;
}

StoredBytes storedBytes(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    StoredBytes total;
    std::set<std::pair<dev_t, ino_t>> seen;
    const auto count = [&](const struct stat& st) {
        if (S_ISREG(st.st_mode)) total.declared = add(total.declared, static_cast<std::uint64_t>(st.st_size));
        // Only the blocks are counted once per inode: two names of one 4096-byte file in 8 blocks
        // give 8192 declared and 4096 allocated.
        if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !seen.emplace(st.st_dev, st.st_ino).second) return;
        total.allocated = add(total.allocated, static_cast<std::uint64_t>(st.st_blocks) * 512);
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return total;
    if (!S_ISDIR(st.st_mode)) {
        count(st);
        return total;
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (::lstat(it->path().c_str(), &st) == 0) count(st);
    }
    return total;
}

}  // namespace nvk::hdiutil
