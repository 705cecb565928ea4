#pragma once
// A one-time start-up step: removes the URL-cache database that earlier
// versions left in the application's caches folder (<cache home>/<bundle
// identifier>/Cache.db with its "-wal" and "-shm" companions) and records
// under the caller's user-defaults key that the clean-up is done.
//
// Outcomes: something removed: the key becomes true, result true (a file
// that could not be removed beside one that was is not reported). Files
// found but none removed: CleanupError::RemovalFailed with the last
// failure, the key stays unset so the next launch tries again. No file:
// false, the key stays unset. No bundle identifier or no caches folder: the
// key becomes true and the error is thrown (reported once). Other files
// of the folder are never touched. Synchronous, on the calling thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nvk/Error.h"
#include "nvk/URL.h"

namespace nvk {

class FileManager;
class UserDefaults;

class LegacyDiskCacheCleanup {
public:
    LegacyDiskCacheCleanup() = delete;

    struct CleanupError {
        static constexpr std::string_view errorDomain = "AppKitToolbelt.LegacyDiskCacheCleanup.CleanupError";
        struct RemovalFailed {
            ErrorPtr underlyingError;
        };
        struct MissingBundleIdentifier {};
        struct MissingCachesDirectory {};
        std::variant<RemovalFailed, MissingBundleIdentifier, MissingCachesDirectory> kind;

        std::int64_t errorCode() const { return static_cast<std::int64_t>(kind.index()); }
        std::string errorDescription() const;
    };

    // What the clean-up reads; standard() is the process's own.
    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        std::optional<std::string> bundleIdentifier;
        // The user's caches folders, best first (the XDG cache home).
        std::vector<URL> cachesDirectories;
        const FileManager* fileManager = nullptr;

        static Environment standard();
    };

    static inline const std::vector<std::string> fileNames{"Cache.db", "Cache.db-wal", "Cache.db-shm"};

    // True when at least one file was removed by this call; throws only
    // TypedError<CleanupError>.
    static bool run(std::string_view completionKey);
    static bool run(std::string_view completionKey, const Environment& environment);
};

}  // namespace nvk
