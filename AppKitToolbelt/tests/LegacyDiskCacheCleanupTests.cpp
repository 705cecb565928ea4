/*
 * Tests a one-time removal of old cache files that is guarded by a flag in the user defaults. Each
 * test works in a fresh temporary caches folder and hands the cleanup an environment with its own
 * defaults, bundle identifier, folders and file manager. The flag decides what a later run does:
 * it is set after a removal or a condition that cannot improve, and stays unset when there was
 * nothing to remove or the removal failed.
 */
#include "nvk/LegacyDiskCacheCleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "nvk/FileManager.h"
#include "nvk/UserDefaults.h"

namespace legacy_disk_cache_cleanup_tests {

using namespace nvk;
namespace fs = std::filesystem;

constexpr const char* kKey = "didCleanUpLegacyDiskCache";
constexpr const char* kBundle = "com.norvik.test";

class LegacyDiskCacheCleanupTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The call below overwrites the six X characters in place, so the pattern must be a
        // writable string of its own.
        std::string pattern = (fs::temp_directory_path() / "legacy-cache-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        // The cleanup looks in a subfolder of the caches folder named after the bundle identifier,
        // so the test files must go there and not into the root.
        folder_ = root_ / kBundle;
        fs::create_directories(folder_);
        FileManager::Configuration configuration;
        configuration.cacheHome = root_;
        fileManager_ = std::make_unique<FileManager>(configuration);
        environment_.defaults = UserDefaults::make("legacy-cache-tests", std::nullopt);
        environment_.bundleIdentifier = kBundle;
        environment_.cachesDirectories = {URL::fileURL(root_.string(), true)};
        environment_.fileManager = fileManager_.get();
    }
    void TearDown() override {
        // One test takes away write permission on this folder; without giving it back, the files
        // inside could not be deleted.
        chmod(folder_.c_str(), 0755);
        fs::remove_all(root_);
    }
    void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
    bool exists(const std::string& name) const { return fs::exists(folder_ / name); }
    // Returns the stored object and not a boolean, so a flag that was never written can be told
    // apart from one set to false.
    std::optional<PropertyList> key() const { return environment_.defaults->object(kKey); }

    fs::path root_, folder_;
    // The environment holds a plain pointer to this object. Being declared before the environment,
    // it is destroyed after it.
    std::unique_ptr<FileManager> fileManager_;
    LegacyDiskCacheCleanup::Environment environment_;
};

TEST_F(LegacyDiskCacheCleanupTests, RemovesTheCacheFilesOnceAndNothingElse) {
    // A lone side file is enough to count as a find; the main database file need not exist.
    touch("Cache.db-wal");
    touch("Other.db");
    EXPECT_TRUE(LegacyDiskCacheCleanup::run(kKey, environment_));
    EXPECT_FALSE(exists("Cache.db-wal"));
    EXPECT_TRUE(exists("Other.db"));
    EXPECT_TRUE(environment_.defaults->boolForKey(kKey));

    // Done: later runs touch nothing.
    touch("Cache.db");
    // The return value tells whether this run removed something, so a run stopped by the flag
    // gives false, like one that found no file.
    EXPECT_FALSE(LegacyDiskCacheCleanup::run(kKey, environment_));
    EXPECT_TRUE(exists("Cache.db"));
}

TEST_F(LegacyDiskCacheCleanupTests, NoFileLeavesTheKeyUnset) {
    touch("Other.db");
    EXPECT_FALSE(LegacyDiskCacheCleanup::run(kKey, environment_));
    EXPECT_EQ(key(), std::nullopt);
    // The check runs again on a later launch.
    touch("Cache.db");
    touch("Cache.db-shm");
    EXPECT_TRUE(LegacyDiskCacheCleanup::run(kKey, environment_));
    EXPECT_FALSE(exists("Cache.db"));
    EXPECT_FALSE(exists("Cache.db-shm"));
}

TEST_F(LegacyDiskCacheCleanupTests, PermanentConditionsAreReportedOnce) {
    struct Case {
        const char* name;
        bool withoutBundle;
        // Position of the expected alternative in the error's variant.
        std::size_t kind;
    };
    for (const Case c : {Case{"no bundle identifier", true, 1}, Case{"no caches folder", false, 2}}) {
        SCOPED_TRACE(c.name);
        auto environment = environment_;
        // Each case needs its own defaults, because the first one leaves the flag set and the
        // second would then return early without throwing.
        environment.defaults = UserDefaults::make(std::string("legacy-cache-tests-") + c.name, std::nullopt);
        if (c.withoutBundle) environment.bundleIdentifier.reset();
        else environment.cachesDirectories.clear();
        touch("Cache.db");
        try {
            LegacyDiskCacheCleanup::run(kKey, environment);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const auto* payload = e.as<LegacyDiskCacheCleanup::CleanupError>();
            ASSERT_NE(payload, nullptr);
            EXPECT_EQ(payload->kind.index(), c.kind);
            EXPECT_EQ(e.domain(), "AppKitToolbelt.LegacyDiskCacheCleanup.CleanupError");
        }
        // The flag is set although the cache file is still there: the run reports the problem
        // once, and the next one returns false instead of throwing again.
        EXPECT_TRUE(environment.defaults->boolForKey(kKey));
        EXPECT_TRUE(exists("Cache.db"));
        EXPECT_FALSE(LegacyDiskCacheCleanup::run(kKey, environment));
    }
}

TEST_F(LegacyDiskCacheCleanupTests, FailedRemovalLeavesTheKeyUnset) {
    // Root ignores permission bits, so the removal would succeed and the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root removes files from read-only folders";
    touch("Cache.db");
    // Deleting a file needs write permission on its folder, not on the file, so making the folder
    // read-only is what blocks it.
    chmod(folder_.c_str(), 0555);
    try {
        LegacyDiskCacheCleanup::run(kKey, environment_);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        const auto* payload = e.as<LegacyDiskCacheCleanup::CleanupError>();
        ASSERT_NE(payload, nullptr);
        const auto* failed = std::get_if<LegacyDiskCacheCleanup::CleanupError::RemovalFailed>(&payload->kind);
        ASSERT_NE(failed, nullptr);
        // The file system error is kept inside the cleanup error, with its own domain, so the
        // cause of the failure is not lost.
        ASSERT_NE(failed->underlyingError, nullptr);
        EXPECT_EQ(failed->underlyingError->domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(e.code(), 0);
    }
    EXPECT_EQ(key(), std::nullopt);
    EXPECT_TRUE(exists("Cache.db"));

    // The next launch tries again.
    chmod(folder_.c_str(), 0755);
    EXPECT_TRUE(LegacyDiskCacheCleanup::run(kKey, environment_));
    EXPECT_TRUE(environment_.defaults->boolForKey(kKey));
}

}  // namespace legacy_disk_cache_cleanup_tests
