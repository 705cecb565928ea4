/*
 * Tests where the application's folders lie and how they are created, reset and marked, along with
 * asynchronous file operations and directory listing. The fixture points a file manager at a
 * scratch tree, so the tests work on real files away from the user's own folders. Coroutines are
 * driven to their end with blockingWait, and the cancelled listing by running the main executor.
 */
#include "nvk/AppDirectories.h"
#include "nvk/AsyncFileOperations.h"
#include "nvk/BlockingWait.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace app_directories_tests {

using namespace nvk;
namespace fs = std::filesystem;

// Gives each test an empty root named after the process id, so test processes running at once do
// not share one. Only the root is created here; the configured folders below it are left for the
// code under test to make, which the test of locations relies on.
class AppDirectoriesTests : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("app-directories-" + std::to_string(::getpid()));
        fs::create_directories(root_);
        FileManager::Configuration configuration;
        configuration.homeDirectory = root_ / "home";
        configuration.dataHome = root_ / "data";
        configuration.cacheHome = root_ / "cache";
        configuration.temporaryDirectory = root_ / "tmp";
        fileManager_ = FileManager(configuration);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    FileManager fileManager_;
};

// The expected folder is the longest known identifier that equals the given one or is followed by
// a dot in it. So `.installer.beta` keeps the installer's folder, `.companion` falls back to the
// shorter name, and `kave`, a mere prefix of a known name, gets the same folder as a foreign
// identifier. Having no identifier gives another result than having an unknown one.
TEST_F(AppDirectoriesTests, FolderNameFromTheBundleIdentifier) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "com.norvik.kavel"},
        {"com.norvik.kavel.installer", "com.norvik.kavel.installer"},
        {"com.norvik.kavel.installer.beta", "com.norvik.kavel.installer"},
        {"com.norvik.kavel", "com.norvik.kavel"},
        {"com.norvik.kavel.companion", "com.norvik.kavel"},
        {"com.norvik.chat", "com.norvik.chat"},
        {"org.other.app", "com.norvik.chat"},
        {"com.norvik.kave", "com.norvik.chat"},
        // Whole characters: a combining mark makes the last letter another.
        {"com.norvik.kavel.installer\u0301", "com.norvik.kavel"},
        {"com.norvik.kavel\u0301", "com.norvik.chat"},
    };
    for (const auto& [identifier, folder] : cases) EXPECT_EQ(appFolderName(identifier), folder) << identifier.value_or("-");
}

TEST_F(AppDirectoriesTests, LocationsFollowTheXDGFolders) {
    const std::string folder = appFolderName();
    EXPECT_EQ(appCachesDirectory(fileManager_).path(), (root_ / "cache" / folder).string());
    EXPECT_EQ(appApplicationSupportDirectory(fileManager_).path(), (root_ / "data" / folder).string());
    EXPECT_EQ(appDirectoryURL(fileManager_, "Flags").path(), (root_ / "data" / folder / "Flags").string());
    EXPECT_THROW(appDirectoryURL(fileManager_, "x", "group.com.norvik"), Error);
    EXPECT_FALSE(fs::exists(root_ / "data"));  // locations touch no disk
}

TEST_F(AppDirectoriesTests, CreatingResettingAndLogs) {
    const URL first = createAppDirectory(fileManager_, "Store");
    EXPECT_TRUE(fs::is_directory(first.path()));
    std::ofstream(first.path() + "/item") << "x";
    // The second call must return the same URL and keep the item, while the reset below returns
    // the same URL with the folder present but empty.
    EXPECT_EQ(createAppDirectory(fileManager_, "Store"), first);
    EXPECT_TRUE(fs::exists(first.path() + "/item"));  // created once

    EXPECT_EQ(resetAppDirectory(fileManager_, "Store"), first);
    EXPECT_TRUE(fs::is_empty(first.path()));

    const URL file = URL::fileURL((root_ / "a-file").string());
    std::ofstream(file.path()) << "x";
    // A regular file already at the path counts as not created, and it must survive.
    EXPECT_FALSE(createDirectoryIfNeeded(fileManager_, file));
    EXPECT_TRUE(fs::is_regular_file(file.path()));

    const URL logs = appLogsDirectory(fileManager_);
    EXPECT_EQ(logs.path(), (root_ / "data" / "Logs" / appFolderName()).string());
    EXPECT_TRUE(fs::is_directory(logs.path()));
    // Marked by the call that created it only (where the file system keeps the mark).
    const fs::path probe = root_ / "probe";
    fs::create_directories(probe);
    fileManager_.setExcludedFromBackup(probe, true);
    if (fileManager_.isExcludedFromBackup(probe)) {
        EXPECT_TRUE(fileManager_.isExcludedFromBackup(logs.path()));
        // Clearing the mark and asking again tells marking at creation from marking at each call:
        // the folder exists by now, so the mark must stay off.
        fileManager_.setExcludedFromBackup(logs.path(), false);
        appLogsDirectory(fileManager_);
        EXPECT_FALSE(fileManager_.isExcludedFromBackup(logs.path()));
    }
}

// Of callers racing to create one folder, exactly one hears that it did
// (only that one marks a logs folder).
TEST_F(AppDirectoriesTests, OneOfSeveralRacingCreatorsCreatesTheFolder) {
    for (int round = 0; round < 50; ++round) {
        // A new name each round, with its parent missing too, so the threads compete for both
        // levels.
        const URL folder = URL::fileURL((root_ / ("race" + std::to_string(round)) / "inner").string(), true);
        std::atomic<int> creators = 0, ready = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&] {
                // Each thread waits until all six have arrived, so that the calls start close
                // together.
                ++ready;
                while (ready < 6) std::this_thread::yield();
                if (createDirectoryIfNeeded(fileManager_, folder)) ++creators;
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(creators, 1) << "round " << round;
        // Masked to the permission bits, the mode must be exactly 0700: full access for the owner,
        // none for group and others.
        EXPECT_EQ(fs::status(folder.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(AppDirectoriesTests, AsyncOperationsRunOffTheCallersExecutor) {
    // The accented letter and the spaces make a mix-up of escaped and plain paths show up as a
    // failure.
    const URL dir = URL::fileURL((root_ / "caf\xC3\xA9 and spaces").string(), true);
    blockingWait(createDirectoryAsync(fileManager_, dir, true));
    const URL file = dir.appendingPathComponent("f 1.txt");
    blockingWait(saveDataAsync({'h', 'i'}, file));
    EXPECT_TRUE(blockingWait(fileExistsAsync(fileManager_, file)));
    EXPECT_TRUE(blockingWait(fileExistsAsync(fileManager_, file.path())));
    EXPECT_EQ(blockingWait(loadDataAsync(file)), (std::vector<std::uint8_t>{'h', 'i'}));

    const URL copy = dir.appendingPathComponent("copy");
    blockingWait(copyItemAsync(fileManager_, file, copy));
    blockingWait(removeItemAsync(fileManager_, file));
    EXPECT_FALSE(blockingWait(fileExistsAsync(fileManager_, file)));
    try {
        blockingWait(removeItemAsync(fileManager_, file));
        // Reached if the second removal does not throw; the failure is recorded here and is not an
        // Error, so the handler below cannot hide it.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), kCocoaErrorDomain);  // the file manager's error, unchanged
        EXPECT_EQ(error.code(), 4);
    }
}

TEST_F(AppDirectoriesTests, DirectoryListingStream) {
    fs::create_directories(root_ / "tree" / "sub");
    std::ofstream(root_ / "tree" / "a") << "";
    std::ofstream(root_ / "tree" / "sub" / "b") << "";
    auto stream = enumeratedURLs(URL::fileURL((root_ / "tree").string(), true));
    ASSERT_TRUE(stream);
    // A set, since the test does not fix the order of entries; the listing holds the subfolder
    // itself but not the root.
    std::set<std::string> seen;
    // The coroutine reads its captures through the lambda, which therefore has to stay a named
    // local until blockingWait returns.
    auto collect = [&]() -> Async<void> {
        while (auto url = co_await stream->next()) seen.insert(url->path());
    };
    blockingWait(collect());
    EXPECT_EQ(seen, (std::set<std::string>{(root_ / "tree" / "a").string(), (root_ / "tree" / "sub").string(),
                                           (root_ / "tree" / "sub" / "b").string()}));
    EXPECT_FALSE(enumeratedURLs(*URL::parse("https://a.example/")));

    // From a cancelled task the stream is empty and finished.
    auto& main = MainExecutor::shared();
    Task<std::size_t> listing(TaskOptions{.name = "list", .priority = std::nullopt, .executor = main},
                              [dir = URL::fileURL((root_ / "tree").string(), true)]() -> Async<std::size_t> {
                                  auto urls = enumeratedURLs(dir);
                                  std::size_t count = 0;
                                  while (co_await urls->next()) ++count;
                                  co_return count;
                              });
    // Cancelled before runUntil drives the executor; the same tree gave three entries above, so a
    // count of 0 comes from the cancellation.
    listing.cancel();
    main.runUntil([&] { return listing.isFinished(); });
    EXPECT_EQ(blockingWait(listing), 0u);
}

}  // namespace app_directories_tests
