/*
 * Finds CompressedStrings.bundle: the copy in the main bundle's resources comes first, then the
 * directory fixed at build time. The result is null when neither directory exists.
 */
#include "nvk/CompressedStringsBundle.h"

#include <filesystem>
#include <system_error>

namespace nvk {

std::shared_ptr<const Bundle> compressedStringsBundle() {
    std::error_code error;
    if (const auto main = Bundle::main()) {
        const auto installed = main->resourcePath() / "CompressedStrings.bundle";
        if (std::filesystem::is_directory(installed, error)) return Bundle::at(installed);
    }
    const std::filesystem::path built = NVK_COMPRESSED_STRINGS_BUNDLE_DIR;
    if (std::filesystem::is_directory(built, error)) return Bundle::at(built);
    return nullptr;
}

}  // namespace nvk
