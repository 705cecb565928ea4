#pragma once
// One partition of a UDIF image written out of 7-Zip's decoding into a
// file, for 7-Zip to read the file system from (see Attach.cpp). The copy
// holds what the volume holds, not what the chunk table declares: runs of
// zeros (zero-filled chunks, free space) are left as holes, and the copy
// ends where the file system in the partition says its volume ends. 7-Zip
// is stopped there when the partition's chunk table zero-fills the rest, the
// partition's checksum being completed here over those zeros; otherwise it
// runs to the end, the rest read and dropped (no further than an attach may
// write, ExtractionBound.h), and checks the checksum itself. A partition whose start names no file system with a
// declared size (VolumeSize.h), or one above 16 GiB, is not copied at all:
// 7-Zip then reads the file system straight from the image, writing its
// files only.

#include "ExtractionBound.h"
#include "SevenZip.h"
#include "UdifChunks.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace nvk::hdiutil {

struct PartitionCopy {
    enum class Outcome {
        copied,
        // No file system with a declared size, or too large a one: nothing
        // is kept.
        notCopied,
        // 7-Zip could not decode the partition (see sevenZip), or its
        // checksum does not match.
        failed,
    };
    Outcome outcome = Outcome::failed;
    SevenZipResult sevenZip;
    // The copy's length: the volume's declared size, or the partition's
    // when it is shorter.
    std::uint64_t size = 0;
};

// Writes item of image to target, a new file; table is the item's chunk
// table, when known. What is written is taken from budget first. Throws
// StagingWriteError (StreamedVolume.h) when target cannot be made or
// written, WriteBoundExceeded when the copy would pass the budget or 7-Zip
// decodes more than the budget's allowance past the volume's end (7-Zip is
// stopped then).
PartitionCopy copyPartition(const SevenZip& sevenZip, const std::filesystem::path& image, const std::string& item,
                            const UdifPartition* table, const std::filesystem::path& target, WriteBudget& budget);

}  // namespace nvk::hdiutil
