#pragma once
// Completes an extracted volume from the image's own listing. 7-Zip makes
// no links and applies its umask to modes, so afterwards:
//
// - every symbolic link of the image is made with its target exactly as
//   stored (absolute, or relative with ".." in it), once all files exist,
//   so nothing is ever written through a link;
// - every file and folder gets the image's permission bits, without the
//   set-user-ID and set-group-ID bits;
// - the volume's root folder is made read-only, so no item can be added
//   to, removed from or renamed on the volume.
//
// Items are reached from the root one component at a time without ever
// following a link, and a listed path with an empty, "." or ".." component
// is refused, so nothing outside root is created or changed.

#include "ImageListing.h"

#include <filesystem>
#include <vector>

namespace nvk::hdiutil {

// Throws std::runtime_error with a message for the user.
void completeVolumeTree(const std::filesystem::path& root, const std::vector<ListedItem>& items);

}  // namespace nvk::hdiutil
