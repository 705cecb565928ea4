#pragma once
// How much a volume's files may declare, from what its image holds.
//
// Zero-filled chunk entries, and runs of zeros in compressed ones, cost an
// image next to nothing, and a file system's records can give a file any
// size or point many names at one extent. 7-Zip writes every file whole,
// and whoever copies the mounted volume (the installer) writes every name
// again. So the files' declared sizes, every name counted, are held against
// the bytes the image decodes to, zeros not counted: at most
// kFileBytesPerHeldByte times those, plus kFileBytesSlack. The factor
// leaves room for what file systems compress themselves (HFS+ and APFS file
// compression) and for hard links; the slack, for small volumes and files
// that are mostly zeros. The check comes before 7-Zip writes anything.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ImageListing.h"

namespace nvk::hdiutil {

inline constexpr std::uint64_t kFileBytesPerHeldByte = 8;
inline constexpr std::uint64_t kFileBytesSlack = std::uint64_t{64} << 20;
inline constexpr const char* kFilesExceedTheImage = "damaged image: its files declare more than it holds";

// Whether files declaring fileBytes in all fit an image that holds
// heldBytes.
bool filesFitTheImage(std::uint64_t fileBytes, std::uint64_t heldBytes);

// The declared sizes of the listed items that are neither folders nor
// links, summed (as far as 64 bits go).
std::uint64_t listedFileBytes(const std::vector<ListedItem>& items);

// What the regular files at path (a file, or those under a folder) declare,
// every name counted, and the bytes they take on their file system, each
// file once whatever its names.
struct StoredBytes {
    std::uint64_t declared = 0;
    std::uint64_t allocated = 0;
};
StoredBytes storedBytes(const std::filesystem::path& path);

}  // namespace nvk::hdiutil
