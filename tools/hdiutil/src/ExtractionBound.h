#pragma once
// What an attach may write, from the bytes the image file takes on disk.
//
// Zero-filled chunk entries and chunks of one repeated byte cost an image
// next to nothing, a partition can declare any size, and a file system's
// records can give a file any size or point many names at one extent. So
// everything an attach writes (the partition copy, raw partitions 7-Zip
// lists, the extracted volume) is held, in all, against one allowance:
// kWrittenBytesPerImageByte times the image file's size, plus
// kWrittenBytesSlack. Runs of zeros the tool leaves as holes cost nothing.
// The factor leaves room for what real images compress (program files keep
// a quarter to a half of their size under zlib, bzip2, LZFSE or LZMA), for
// the partition copy and the volume extracted from it being on disk
// together, and for HFS+ and APFS file compression; the slack, for small
// images and blocks half filled.
//
// Checked before anything is written (from a listing: a block for every
// item, folders included, and the files' declared sizes, every name
// counted) and while writing (each write of the tool's own, and 7-Zip's
// output folder watched). Whoever copies the mounted volume
// (the installer) writes every name again, so the declared sizes are also
// held against the allowance.
//
// A WriteBudget is used from one thread.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "ImageListing.h"

namespace nvk::hdiutil {

inline constexpr std::uint64_t kWrittenBytesPerImageByte = 16;
inline constexpr std::uint64_t kWrittenBytesSlack = std::uint64_t{64} << 20;
inline constexpr const char* kFilesExceedTheImage = "damaged image: its files declare more than it holds";
inline constexpr const char* kWritesExceedTheImage = "damaged image: it decodes to far more than it holds";

// What an attach may write in all for an image file taking imageBytes.
std::uint64_t writeAllowance(std::uint64_t imageBytes);

// Thrown where a write would take the attach past its allowance; nothing of
// that write is made.
class WriteBoundExceeded : public std::runtime_error {
public:
    WriteBoundExceeded() : std::runtime_error(kWritesExceedTheImage) {}
};

class WriteBudget {
public:
    explicit WriteBudget(std::uint64_t allowance) : allowance_(allowance) {}

    std::uint64_t allowance() const { return allowance_; }
    std::uint64_t spent() const { return spent_; }
    std::uint64_t left() const { return allowance_ - spent_; }
    // Whether count more bytes fit.
    bool fits(std::uint64_t count) const { return count <= left(); }
    // Counts bytes about to be written; throws WriteBoundExceeded (nothing
    // counted) when they do not fit.
    void take(std::uint64_t count);
    // Counts bytes already written (by another process), as far as the
    // allowance goes.
    void add(std::uint64_t count) { spent_ += count < left() ? count : left(); }

private:
    std::uint64_t allowance_;
    std::uint64_t spent_ = 0;
};

// The space each folder, file or link an extraction makes is counted for,
// beside its data: one block.
inline constexpr std::uint64_t kItemBytes = 4096;

// What extracting the listed items writes, counted as the tool's own
// decoding counts it before each write: kItemBytes for every item, and the
// declared sizes of those that are neither folders nor links (summed as
// far as 64 bits go). A volume of nothing but empty folders is bounded
// before any of them is made.
std::uint64_t listedItemBytes(const std::vector<ListedItem>& items);

// What the regular files at path (a file, or those under a folder) declare,
// every name counted, and the blocks everything there takes on its file
// system (folders too), each file once whatever its names. What vanishes
// while it is measured is passed over.
struct StoredBytes {
    std::uint64_t declared = 0;
    std::uint64_t allocated = 0;
};
StoredBytes storedBytes(const std::filesystem::path& path);

}  // namespace nvk::hdiutil
