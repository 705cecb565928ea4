#pragma once

#include <filesystem>

namespace nvk::hdiutil {

// Takes every write permission off the files and folders under root and off
// root itself, innermost first. Links keep their modes (their targets are
// inside the tree or not ours to change); when the tree was extracted at
// extractedAt and then moved to root, links 7-Zip pointed under extractedAt
// (absolute links in the image) are pointed at the same place under root.
void makeReadOnly(const std::filesystem::path& root, const std::filesystem::path& extractedAt = {});

}  // namespace nvk::hdiutil
