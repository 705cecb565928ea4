#pragma once
// Extraction of an ISO 9660 volume read once, front to back, from a pipe
// (the partition as 7-Zip decodes it chunk by chunk), with libarchive: the
// partition is never written out and 7-Zip never holds the image, so memory
// stays at a few MB whatever the image's size, and decoding overlaps
// extraction.
//
// Folders and regular files are made under the staging root (folders 0700,
// files 0600, no link is ever made, so nothing is written through one);
// every item is listed with its mode and link target as stored, for
// completeVolumeTree, which makes the links and gives the modes, exactly
// as for 7-Zip's own extraction.

#include "ImageListing.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nvk::hdiutil {

struct StreamedVolume {
    std::vector<ListedItem> items;
    // The primary volume descriptor's volume identifier, without its
    // padding; none when it is empty.
    std::optional<std::string> volumeName;
};

// Reads the stream on fd to its end. None when the stream is not an ISO
// 9660 volume (nothing is made then). Throws std::runtime_error when the
// volume cannot be read completely in one pass (a damaged volume, or one
// whose items are not laid out in order) or an item cannot be made; what
// was made stays for the caller to remove.
std::optional<StreamedVolume> extractStreamedVolume(int fd, const std::filesystem::path& root);

// The mode text 7-Zip's listing prints ("drwxr-xr-x", "-rwsr-xr-x").
std::string modeText(unsigned mode);

}  // namespace nvk::hdiutil
