/*
 * Checks a temporary file that lives as long as its handle or until the application announces its
 * termination. Creating one writes the file at once but leaves listening for the termination
 * notice to a job on the main executor. The tests therefore choose between posting the notice
 * before and after runUntilIdle to reach both states.
 */
#include "nvk/TemporaryFile.h"

#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace temporary_file_tests {

using namespace nvk;
namespace fs = std::filesystem;

class TemporaryFileTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs jobs left over from earlier tests, so that they can't mix with this test's own.
        MainExecutor::shared().runUntilIdle();
        dir_ = fs::temp_directory_path() / ("temporary-file-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        FileManager::Configuration configuration;
        configuration.temporaryDirectory = dir_;
        fileManager_ = FileManager(configuration);
    }
    void TearDown() override {
        // Pending registration jobs run here, while center_ still exists.
        MainExecutor::shared().runUntilIdle();
        fs::remove_all(dir_);
    }
    void terminate() { center_.post(std::string(NSApplication::willTerminateNotification)); }

    fs::path dir_;
    FileManager fileManager_;
    NotificationCenter center_;
};

TEST_F(TemporaryFileTests, WritesUniqueFilesAndRemovesThemOnRelease) {
    auto a = TemporaryFile::make("report.txt", {'h', 'i'}, center_, fileManager_);
    auto b = TemporaryFile::make("report.txt", {}, center_, fileManager_);
    EXPECT_NE(a->url(), b->url());
    for (const auto& file : {a, b}) {
        EXPECT_TRUE(file->url().lastPathComponent().ends_with("-report.txt"));
        EXPECT_EQ(file->url().deletingLastPathComponent().path(), dir_.string());
        // "-report.txt" has 11 characters; the other 36 are the prefix that keeps equal names
        // apart.
        EXPECT_EQ(file->url().lastPathComponent().size(), 36 + 11u);
    }
    EXPECT_EQ(a->readData(), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_TRUE(b->readData().empty());
    const std::string path = a->url().path();
    // The loop's list held copies of both handles, but they ended with the loop, so this releases
    // the last one.
    a.reset();
    EXPECT_FALSE(fs::exists(path));

    // Slashes in the name make further path components.
    EXPECT_THROW(TemporaryFile::make("x/y.bin", {'1'}, center_, fileManager_), Error);
}

TEST_F(TemporaryFileTests, TerminationDeletesOnlyAfterRegistration) {
    testing::internal::CaptureStdout();
    auto file = TemporaryFile::make("t", {'x'}, center_, fileManager_);
    terminate();  // the registration job has not run yet
    EXPECT_TRUE(fs::exists(file->url().path()));
    MainExecutor::shared().runUntilIdle();
    terminate();
    EXPECT_FALSE(fs::exists(file->url().path()));
    // The data is read from disk on request, so it is gone along with the file.
    EXPECT_THROW(file->readData(), Error);
    file.reset();  // nothing left to remove, nothing printed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TemporaryFileTests, ReleasedBeforeRegistrationStillDeletes) {
    auto file = TemporaryFile::make("early", {'x'}, center_, fileManager_);
    const std::string path = file->url().path();
    file.reset();
    EXPECT_FALSE(fs::exists(path));
    MainExecutor::shared().runUntilIdle();  // the job finds nothing and registers nothing
    terminate();
}

TEST_F(TemporaryFileTests, FailedWriteThrowsAndLeavesNothing) {
    FileManager::Configuration configuration;
    // Creating a file doesn't create its directory, so the write fails.
    configuration.temporaryDirectory = dir_ / "missing";
    EXPECT_THROW(TemporaryFile::make("f", {'x'}, center_, FileManager(configuration)), Error);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(TemporaryFileTests, FailedRemovalIsPrinted) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
    auto file = TemporaryFile::make("locked", {'x'}, center_, fileManager_);
    // Removing a file needs write permission on its directory, not on the file itself.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStdout();
    file.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Restored before the check so that TearDown can empty the directory.
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_TRUE(printed.starts_with("Error deleting file at 'file://")) << printed;
}

}  // namespace temporary_file_tests
