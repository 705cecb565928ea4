#pragma once
// Where the applications built on this code keep their files. The
// per-application folder name comes from the main bundle's identifier:
//
//   absent                                   "com.norvik.kavel"
//   begins with "com.norvik.kavel.installer" "com.norvik.kavel.installer"
//   otherwise begins with "com.norvik.kavel" "com.norvik.kavel"
//   anything else                            "com.norvik.chat"
//
// tested in that order (the installer's identifier begins with the
// browser's). The folder-location functions touch no disk; the creating
// ones run on the caller's thread and pass the file manager's errors on.
// App groups have no shared container on this desktop: asking for one
// throws AppGroupUnavailableError.

#include "nvk/Error.h"
#include "nvk/FileManager.h"
#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct AppGroupUnavailableError {
    static constexpr std::string_view errorDomain = "FoundationUtilities.AppGroupUnavailableError";
    std::string groupIdentifier;
    std::int64_t errorCode() const { return 0; }
    std::string errorDescription() const { return "No shared container for app group " + groupIdentifier; }
};

std::string appFolderName(const std::optional<std::string>& bundleIdentifier);
// For the main bundle.
std::string appFolderName();

// URL.appendingAppFolder(): the directory with the folder name appended as
// a directory.
URL appendingAppFolder(const URL& directory);
URL appCachesDirectory(const FileManager& fileManager = FileManager::defaultManager());
URL appApplicationSupportDirectory(const FileManager& fileManager = FileManager::defaultManager());

// With a group: its shared container plus the component. Without: the
// application-support directory, the application folder, the component.
URL appDirectoryURL(const FileManager& fileManager, std::string_view pathComponent,
                    const std::optional<std::string>& appGroupIdentifier = std::nullopt);
// Creates the directory (with intermediates) unless any item is at its
// path, a link (even a dangling one) included; true when it created it.
bool createDirectoryIfNeeded(const FileManager& fileManager, const URL& url);
URL createAppDirectory(const FileManager& fileManager, std::string_view pathComponent,
                       const std::optional<std::string>& appGroupIdentifier = std::nullopt);
// Removes whatever is there, a link itself rather than its target (a
// removal error is passed on and nothing is created), then creates the
// directory.
URL resetAppDirectory(const FileManager& fileManager, std::string_view pathComponent,
                      const std::optional<std::string>& appGroupIdentifier = std::nullopt);
// <library>/Logs/<application folder>, created when missing; the call that
// creates it marks it excluded from backup.
URL appLogsDirectory(const FileManager& fileManager = FileManager::defaultManager());

}  // namespace nvk
