#include "InstallerTestSupport.h"

#include "nvk/InstallerLeftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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

std::string hidden(const std::string& bundle, const char* uuid, const char* suffix) {
    return "." + bundle + "." + uuid + suffix;
}

constexpr const char* kOtherUUID = "6A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

// Ended runs' folders go whole; a running one's (another temporary folder
// makes no difference) and everything the installer did not make stay:
// the shared URL session's files are other programs' too.
TEST_F(InstallerLeftovers, OnlyEndedRunsFoldersGoFromTheTemporaryFolder) {
    const fs::path tmp = root / "tmp";
    auto ended = InstallerRun::begin(tmp);
    ASSERT_TRUE(ended);
    const fs::path endedFolder = ended->folder();
    file(endedFolder / (std::string("KavelDownload-") + kUUID + ".dmg"));
    file(endedFolder / "nvk-download-abc123.tmp");
    // A killed run drops its lock without removing its folder: what the
    // kernel does for a killed process.
    const fs::path killed = tmp / "nvk-installer-run-KILLED";
    fs::create_directory(killed);
    folder(killed / "volume");
    auto running = InstallerRun::begin(tmp);
    ASSERT_TRUE(running);
    file(running->folder() / "nvk-download-run000.tmp");
    const std::string kept[] = {"nvk-download-abc123.tmp", std::string("KavelDownload-") + kUUID + ".dmg",
                                "nvk-installer-run-toolong", "notes.txt"};
    for (const auto& name : kept) file(tmp / name);
    fs::create_symlink(killed, tmp / "nvk-installer-run-LINKED");
    ended.reset();
    EXPECT_FALSE(fs::exists(endedFolder));
    fs::create_directory(endedFolder);
    file(endedFolder / "left");

    letTheFileClockTick();
    // This run's temporary folder differs from the running one's: no
    // matter, the lock is on the folder itself.
    fs::create_directories(root / "elsewhere");
    const auto run = InstallerRun::begin(root / "elsewhere");
    ASSERT_TRUE(run);
    const auto removed = sweepInstallerLeftovers(*run, places);
    EXPECT_THAT(removed, ::testing::UnorderedElementsAre(killed, endedFolder));
    EXPECT_TRUE(fs::exists(running->folder() / "nvk-download-run000.tmp"));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
    EXPECT_TRUE(fs::is_symlink(tmp / "nvk-installer-run-LINKED"));
    EXPECT_TRUE(fs::exists(run->folder()));

    // Made after the sweeping run registered: kept, locked or not.
    const fs::path late = tmp / "nvk-installer-run-LATE00";
    fs::create_directory(late);
    EXPECT_TRUE(sweepInstallerLeftovers(*run, places).empty());
    EXPECT_TRUE(fs::exists(late));

    const fs::path runningFolder = running->folder();
    running.reset();
    EXPECT_FALSE(fs::exists(runningFolder));
}

// Hidden copies in an Applications folder go only while no installer of
// this user holds that folder, whatever its temporary folder.
TEST_F(InstallerLeftovers, HiddenCopiesGoOnlyWhileNoInstallerCopiesThere) {
    const fs::path apps = root / "Applications";
    folder(apps / "QuorREL Kavel.app");
    const std::string stale = hidden("QuorREL Kavel.app", kUUID, ".tmp");
    const std::string old = hidden("QuorREL Kavel.app", kOtherUUID, ".replaced");
    folder(apps / stale);
    folder(apps / old);
    // Other names and links are never touched.
    const std::string kept[] = {hidden("Other", kUUID, ".tmp"), "QuorREL Kavel.app"};
    folder(apps / kept[0]);
    file(root / "target");
    fs::create_symlink(root / "target", apps / hidden("Linked.app", kUUID, ".tmp"));
    letTheFileClockTick();
    auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);

    // Another installer, of another temporary folder, copies into it.
    auto copying = ApplicationsFolderHold::take(apps);
    ASSERT_TRUE(copying);
    EXPECT_TRUE(sweepInstallerLeftovers(*run, places).empty());
    EXPECT_TRUE(fs::exists(apps / stale));
    EXPECT_TRUE(fs::exists(apps / old));

    // It has ended; the hold of a killed one (its file, unlocked) counts
    // for nothing and goes.
    copying.reset();
    file(apps / ".nvk-installer-copying-KILLED");
    const auto removed = sweepInstallerLeftovers(*run, places);
    EXPECT_THAT(removed, ::testing::UnorderedElementsAre(apps / stale, apps / old));
    EXPECT_THAT(names(apps), ::testing::ElementsAre(hidden("Linked.app", kUUID, ".tmp"), kept[0], kept[1]));
}

// A kill between the two renames of a replacement without an atomic
// exchange leaves no visible bundle: the installed one set aside, and the
// new one complete under its partial name. The next start puts the newest
// set-aside bundle back, complete, and removes the rest.
TEST_F(InstallerLeftovers, AKillInsideTheTwoRenameReplacementLeavesACompleteBrowser) {
    const fs::path apps = root / "Applications";
    const fs::path installed = apps / "QuorREL Kavel.app";
    // The installed bundle, replaced the way the fallback does it, but
    // killed before the new copy's rename.
    const fs::path older = apps / hidden("QuorREL Kavel.app", kOtherUUID, ".replaced");
    folder(older);
    letTheFileClockTick();
    folder(installed);
    file(installed / "Contents" / "version-1");
    const fs::path displaced = apps / hidden("QuorREL Kavel.app", kUUID, ".replaced");
    ASSERT_EQ(::rename(installed.c_str(), displaced.c_str()), 0);
    const fs::path copy = apps / hidden("QuorREL Kavel.app", "0A0B0C0D-0E0F-4011-8213-141516171819", ".tmp");
    folder(copy);
    letTheFileClockTick();

    const auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);
    const auto removed = sweepInstallerLeftovers(*run, places);
    EXPECT_THAT(removed, ::testing::UnorderedElementsAre(older, copy));
    EXPECT_THAT(names(apps), ::testing::ElementsAre("QuorREL Kavel.app"));
    EXPECT_TRUE(fs::exists(installed / "Contents" / "version-1"));
    EXPECT_TRUE(fs::exists(installed / "Contents" / "sealed" / "inside"));
    EXPECT_THAT(Journal::shared().lines(), ::testing::Contains(::testing::HasSubstr("Put back the installed bundle")));
}

// A run's folder is private and locked for as long as the run lasts; a
// hold is a locked file that goes with it.
TEST_F(InstallerLeftovers, RunsAndHoldsAreToldByTheirLocks) {
    auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);
    EXPECT_EQ((fs::status(run->folder()).permissions() & fs::perms::all), fs::perms::owner_all);
    const int probe = ::open(run->folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);

    auto hold = ApplicationsFolderHold::take(root / "Applications");
    ASSERT_TRUE(hold);
    EXPECT_EQ(names(root / "Applications").size(), 1u);
    hold.reset();
    EXPECT_TRUE(names(root / "Applications").empty());
    EXPECT_FALSE(ApplicationsFolderHold::take(root / "missing"));
    // A killed run's hold goes even where it left no copy.
    file(root / "Applications" / ".nvk-installer-copying-KILLED");
    EXPECT_TRUE(sweepInstallerLeftovers(*run, places).empty());
    EXPECT_TRUE(names(root / "Applications").empty());
    EXPECT_FALSE(InstallerRun::begin(root / "missing"));
}

}  // namespace nvk::test::installer_leftovers_tests
