/*
 * Deletes leftover cache files from the bundle's folder in the user's caches directory and records
 * completion under a key in the user defaults. Once the key is set, later runs return at once. The
 * environment carries the defaults, bundle identifier, file manager and directories, so a caller
 * can supply its own.
 */
#include "nvk/LegacyDiskCacheCleanup.h"

#include "nvk/Bundle.h"
#include "nvk/FileManager.h"
#include "nvk/PropertyList.h"
#include "nvk/UserDefaults.h"

namespace nvk {

namespace {

// Out of line: GCC 12 reports the inlined property-list variant as maybe
// uninitialised.
[[gnu::noinline]] void markCleanupDone(UserDefaults& defaults, std::string_view key) {
    defaults.set(std::optional<PropertyList>(std::in_place, true), key);
}

}  // namespace

std::string LegacyDiskCacheCleanup::CleanupError::errorDescription() const {
    // The cases follow the order of the alternatives in the kind variant, so reordering those
    // changes the texts.
    switch (kind.index()) {
    case 0: return "removalFailed";
    case 1: return "missingBundleIdentifier";
    default: return "missingCachesDirectory";
    }
}

LegacyDiskCacheCleanup::Environment LegacyDiskCacheCleanup::Environment::standard() {
    Environment environment;
    environment.defaults = UserDefaults::standard();
    if (auto bundle = Bundle::main()) environment.bundleIdentifier = bundle->bundleIdentifier();
    environment.fileManager = &FileManager::defaultManager();
    try {
        environment.cachesDirectories.push_back(environment.fileManager->url(
            FileManager::SearchPathDirectory::cachesDirectory, FileManager::SearchPathDomainMask::userDomainMask));
    } catch (const Error&) {
        // No caches folder for this user.
    }
    return environment;
}

bool LegacyDiskCacheCleanup::run(std::string_view completionKey) { return run(completionKey, Environment::standard()); }

bool LegacyDiskCacheCleanup::run(std::string_view completionKey, const Environment& environment) {
    // The defaults are required, whereas a null file manager falls back to the default one below.
    auto& defaults = *environment.defaults;
    if (defaults.boolForKey(completionKey)) return false;
    auto markDone = [&] { markCleanupDone(defaults, completionKey); };
    if (!environment.bundleIdentifier) {
        // The key is set before raising, so a missing identifier is reported once and not retried.
        // A missing caches directory is treated alike.
        markDone();
        raise(CleanupError{CleanupError::MissingBundleIdentifier{}});
    }
    if (environment.cachesDirectories.empty()) {
        markDone();
        raise(CleanupError{CleanupError::MissingCachesDirectory{}});
    }
    const URL folder = environment.cachesDirectories.front().appendingPathComponent(*environment.bundleIdentifier, true);
    const FileManager& files = environment.fileManager ? *environment.fileManager : FileManager::defaultManager();
    bool found = false, removed = false;
    ErrorPtr lastError;
    for (const auto& name : fileNames) {
        const URL file = folder.appendingPathComponent(name, false);
        if (!files.fileExists(file.path())) continue;
        found = true;
        try {
            files.removeItem(file);
            removed = true;
        } catch (...) {
            // A failed removal does not stop the loop; only the last error is kept.
            lastError = toError(std::current_exception());
        }
    }
    // One successful removal is enough: with two files found and one failing, the key is set, the
    // result is true and the error is dropped.
    if (removed) {
        markDone();
        return true;
    }
    // Here the key stays unset, so the next run tries again. The same goes for finding no file at
    // all, which returns false.
    if (found) raise(CleanupError{CleanupError::RemovalFailed{lastError}});
    return false;
}

}  // namespace nvk
