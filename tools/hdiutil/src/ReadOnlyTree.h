#pragma once

#include <filesystem>

namespace nvk::hdiutil {

// Takes every write permission off the files and folders under root and off
// root itself, innermost first. Links are left alone (their targets are
// inside the tree or not ours to change).
void makeReadOnly(const std::filesystem::path& root);

}  // namespace nvk::hdiutil
