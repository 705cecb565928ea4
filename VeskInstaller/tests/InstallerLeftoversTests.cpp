#include "InstallerTestSupport.h"

#include "nvk/InstallerLeftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace nvk::test::installer_leftovers_tests {

namespace fs = std::filesystem;

constexpr const char* kUUID = "0F8E3C1A-7B2D-4E59-A6C4-1D2E3F405162";

class InstallerLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        Journal::installed();
        root = fs::temp_directory_path() / ("nvk-installer-leftovers-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "Applications");
        places.temporaryDirectory = root / "tmp";
        places.applicationsDirectories = {root / "Applications", root / "missing"};
    }
    void TearDown() override { fs::remove_all(root); }

    void file(const fs::path& path) { std::ofstream(path) << "partial"; }
    void folder(const fs::path& path) {
        fs::create_directories(path / "Contents" / "sealed");
        file(path / "Contents" / "sealed" / "inside");
        fs::permissions(path / "Contents" / "sealed", fs::perms::owner_read | fs::perms::owner_exec);
    }
    // File times come from a coarse clock: waits (on a condition, not a
    // time) until it has moved past what was made so far, so that a run
    // registered next is later than all of it.
    void letTheFileClockTick() {
        const fs::path reference = root / "clock-reference";
        file(reference);
        struct stat made {}, probe {};
        ASSERT_EQ(::stat(reference.c_str(), &made), 0);
        for (int i = 0; i < 10000; ++i) {
            file(root / "clock-probe");
            ASSERT_EQ(::stat((root / "clock-probe").c_str(), &probe), 0);
            if (probe.st_ctim.tv_sec != made.st_ctim.tv_sec || probe.st_ctim.tv_nsec != made.st_ctim.tv_nsec) return;
            ::usleep(1000);
        }
        FAIL() << "the file clock did not move";
    }
    std::vector<std::string> names(const fs::path& directory) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path root;
    InstallerLeftoverPlaces places;
};

// Only this installer's own names, of this user's files and folders that
// no process holds, and only while no other installer runs.
TEST_F(InstallerLeftovers, EndedRunsLeftoversGoOnlyWhenNoOtherInstallerRuns) {
    const fs::path tmp = root / "tmp", apps = root / "Applications";
    const std::string stale[] = {"nvk-download-abc123.tmp", std::string("KavelDownload-") + kUUID + ".dmg"};
    for (const auto& name : stale) file(tmp / name);
    const std::string staleCopies[] = {std::string(".QuorREL Kavel.app.") + kUUID + ".tmp"};
    for (const auto& name : staleCopies) folder(apps / name);
    // Kept: held open by a running download, other names, links.
    file(tmp / "nvk-download-open00.tmp");
    const int held = ::open((tmp / "nvk-download-open00.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string kept[] = {"nvk-download-abc.tmp", "nvk-download-abc123.tmp.1", "KavelDownload-x.dmg",
                                "KavelDownload-0f8e3c1a-7b2d-4e59-a6c4-1d2e3f405162.dmg", "notes.txt"};
    for (const auto& name : kept) file(tmp / name);
    file(root / "target");
    fs::create_symlink(root / "target", tmp / "nvk-download-link00.tmp");
    folder(apps / "QuorREL Kavel.app");
    folder(apps / (std::string(".Other.") + kUUID + ".tmp"));
    fs::create_symlink(root / "target", apps / (std::string(".Linked.app.") + kUUID + ".tmp"));

    const auto before = names(tmp);
    const auto appsBefore = names(apps);
    letTheFileClockTick();
    const auto run = InstallerRun::begin(root / "runs");
    ASSERT_TRUE(run);
    // A second installer runs: nothing is touched.
    auto other = InstallerRun::begin(root / "runs");
    ASSERT_TRUE(other);
    EXPECT_TRUE(run->othersRunning());
    EXPECT_TRUE(sweepInstallerLeftovers(*run, places).empty());
    EXPECT_EQ(names(tmp), before);
    EXPECT_EQ(names(apps), appsBefore);

    // It has ended.
    other.reset();
    EXPECT_FALSE(run->othersRunning());
    const auto removed = sweepInstallerLeftovers(*run, places);
    EXPECT_EQ(removed.size(), 3u);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(tmp / name)) << name;
    for (const auto& name : staleCopies) EXPECT_FALSE(fs::exists(apps / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
    EXPECT_TRUE(fs::exists(tmp / "nvk-download-open00.tmp"));
    EXPECT_TRUE(fs::is_symlink(tmp / "nvk-download-link00.tmp"));
    EXPECT_TRUE(fs::exists(root / "target"));
    EXPECT_THAT(names(apps), ::testing::ElementsAre(std::string(".Linked.app.") + kUUID + ".tmp",
                                                    std::string(".Other.") + kUUID + ".tmp", "QuorREL Kavel.app"));

    // What this run made itself (a download that finished before the sweep
    // ran) is never taken for an ended run's.
    const std::string own = std::string("KavelDownload-") + kUUID + ".dmg";
    file(tmp / own);
    EXPECT_TRUE(sweepInstallerLeftovers(*run, places).empty());
    EXPECT_TRUE(fs::exists(tmp / own));
    ::close(held);
}

// A run's file is locked for as long as the run lasts; the file of one that
// was killed (no lock) is removed by the next look, and the folder goes
// with the last run.
TEST_F(InstallerLeftovers, RunsAreToldByTheirLocks) {
    const fs::path runs = root / "runs";
    auto first = InstallerRun::begin(runs);
    ASSERT_TRUE(first);
    EXPECT_EQ((fs::status(runs).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_FALSE(first->othersRunning());
    file(runs / "run-KILLED");
    EXPECT_FALSE(first->othersRunning());
    EXPECT_FALSE(fs::exists(runs / "run-KILLED"));

    auto second = InstallerRun::begin(runs);
    ASSERT_TRUE(second);
    EXPECT_NE(second->file(), first->file());
    EXPECT_TRUE(first->othersRunning());
    EXPECT_TRUE(second->othersRunning());
    first.reset();
    EXPECT_FALSE(second->othersRunning());
    second.reset();
    EXPECT_FALSE(fs::exists(runs));

    // A folder others can enter is refused.
    fs::create_directories(runs);
    fs::permissions(runs, fs::perms::all);
    EXPECT_FALSE(InstallerRun::begin(runs));
}

}  // namespace nvk::test::installer_leftovers_tests
