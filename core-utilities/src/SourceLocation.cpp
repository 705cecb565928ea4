/*
 * Shortens a source path to "module/fileName", or to the file name alone when the path yields no
 * module, and builds a SourceLocation with it.
 */
#include "nvk/SourceLocation.h"

namespace nvk {

std::string fileID(std::string_view path) {
    const auto parts = detail::fileIDParts(path);
    if (parts.module.empty()) return std::string(parts.fileName);
    std::string id;
    id.reserve(parts.module.size() + 1 + parts.fileName.size());
    id.append(parts.module).append("/").append(parts.fileName);
    return id;
}

SourceLocation SourceLocation::fromStd(const std::source_location& location) {
    return SourceLocation(fileID(location.file_name()), location.line(), location.function_name());
}

}  // namespace nvk
