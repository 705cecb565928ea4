#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nvk::detail {

// The names in the open directory dirFd (which stays open and owned by the
// caller), without "." and "..". Throws the reading error for path.
std::vector<std::string> directoryNames(int dirFd, const std::filesystem::path& path);

}  // namespace nvk::detail
