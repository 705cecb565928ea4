/*
 * Names a workspace's cache directory, for example "status" and "w" giving "status-w", and refuses
 * a slash or zero byte so that the name stays one component when the app directory is created.
 */
#include "nvk/AccountScopedResponseCache.h"

#include "nvk/CocoaError.h"

namespace nvk::object_loader {

URL createResponseCacheDirectory(const FileManager& fileManager, const std::string& directoryNamePrefix,
                                 const std::string& workspaceID) {
    const std::string name = directoryNamePrefix + "-" + workspaceID;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw fileError(CocoaError::fileWriteInvalidFileName, name, "A cache directory name must be one path component.");
    }
    return createAppDirectory(fileManager, name);
}

}  // namespace nvk::object_loader
