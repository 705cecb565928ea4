#include "InstallerTestSupport.h"

#include "nvk/FileManager.h"
#include "nvk/InstallerLeftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

// A file system that cannot exchange two names, and a kill between the two
// renames that replace an item there instead: armed in a forked child, this
// binary's own rename and renameat2 (they take the C library's place for
// the whole binary, and pass every call on otherwise) refuse the exchange,
// hold each replacement once its item has been set aside, and end the
// process with SIGKILL when the last of setAsideBeforeKill replacements
// has got there.
namespace nvk::test::installer_leftovers_tests {
std::atomic<bool> killBetweenRenames{false};
std::atomic<int> setAsideBeforeKill{1};
}  // namespace nvk::test::installer_leftovers_tests

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (nvk::test::installer_leftovers_tests::killBetweenRenames.load() && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    const int result = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
    if (result == 0 && nvk::test::installer_leftovers_tests::killBetweenRenames.load() &&
        std::filesystem::path(to).parent_path().filename().string().ends_with(nvk::FileManager::kDisplacedItemSuffix)) {
        if (--nvk::test::installer_leftovers_tests::setAsideBeforeKill == 0) ::kill(::getpid(), SIGKILL);
        for (;;) ::pause();
    }
    return result;
}

namespace nvk::test::installer_leftovers_tests {

namespace fs = std::filesystem;

constexpr const char* kUUID = "0F8E3C1A-7B2D-4E59-A6C4-1D2E3F405162";

class InstallerLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        Journal::installed();
        root = fs::temp_directory_path() / ("nvk-installer-leftovers-" + std::to_string(::getpid()));
        removeTree(root);
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "Applications");
        // The sweep names what it removes by the temporary folder's own
        // path, links resolved.
        root = fs::canonical(root);
        places.temporaryDirectories = {root / "tmp"};
        places.applicationsDirectories = {root / "Applications", root / "missing"};
    }
    void TearDown() override { removeTree(root); }
    // The sealed folders the sweep left are opened first: only root may
    // remove what a folder without write permission holds.
    static void removeTree(const fs::path& path) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(path);
    }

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

// Every temporary folder named is swept, each once however it is named;
// one others may write without the sticky bit is passed over, as a
// neighbour could swap a run folder there for a link.
TEST_F(InstallerLeftovers, RunFoldersGoFromEveryTrustedTemporaryFolder) {
    const fs::path other = root / "other-tmp";
    const fs::path shared = root / "shared-tmp";
    for (const auto& directory : {other, shared}) fs::create_directories(directory);
    fs::permissions(shared, fs::perms::all);
    const fs::path killedHere = root / "tmp" / "nvk-installer-run-KILLED";
    const fs::path killedThere = other / "nvk-installer-run-KILLED";
    const fs::path killedShared = shared / "nvk-installer-run-KILLED";
    for (const auto& folder : {killedHere, killedThere, killedShared}) fs::create_directory(folder);
    fs::create_symlink(other, root / "link-to-other");
    letTheFileClockTick();
    const auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);
    places.temporaryDirectories = {root / "tmp", other, root / "link-to-other", shared, root / "missing"};
    EXPECT_THAT(sweepInstallerLeftovers(*run, places), ::testing::UnorderedElementsAre(killedHere, killedThere));
    EXPECT_TRUE(fs::exists(killedShared));
    EXPECT_TRUE(fs::exists(run->folder()));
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
    // As the file manager makes them now: the copy inside under its whole
    // name (here longer than the sibling name's head), or not yet made.
    const std::string longName = "QuorREL " + std::string(200, 'K') + "app";
    const std::string nested = FileManager::hiddenSiblingName(longName, FileManager::kPartialItemSuffix);
    folder(apps / nested / longName);
    const std::string empty = FileManager::hiddenSiblingName(longName, FileManager::kPartialItemSuffix);
    fs::create_directory(apps / empty);
    // Other names and links are never touched, nor siblings holding no
    // bundle.
    const std::string notBundle = FileManager::hiddenSiblingName("Other", FileManager::kPartialItemSuffix);
    const std::string kept[] = {hidden("Other", kUUID, ".tmp"), notBundle, "QuorREL Kavel.app"};
    folder(apps / kept[0]);
    folder(apps / notBundle / "Other");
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
    EXPECT_THAT(removed, ::testing::UnorderedElementsAre(apps / stale, apps / old, apps / nested, apps / empty));
    EXPECT_THAT(names(apps), ::testing::UnorderedElementsAre(hidden("Linked.app", kUUID, ".tmp"), kept[0], kept[1],
                                                             kept[2]));
}

// A kill between the two renames of a replacement without an atomic
// exchange leaves no visible bundle: the installed one set aside, and the
// new one complete under its partial name. The next start puts the newest
// set-aside bundle back, complete, and removes the rest; also in the form
// earlier versions left, the bundle itself under the hidden name.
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

// The same kill, made by the file manager itself, for bundle names of every
// length the installer takes (longer than the hidden siblings' 100-byte
// head too) and without the dot: the installed browser is put back whole
// and the complete new copy goes.
TEST_F(InstallerLeftovers, AKillInsideTheTwoRenameReplacementOfAnyBundleNameLeavesTheBrowser) {
    const auto named = [](std::size_t size, std::string_view ending) {
        return "QuorREL " + std::string(size - 8 - ending.size(), 'K') + std::string(ending);
    };
    const std::string names_[] = {"QuorREL Kavel.app", "QuorREL Kavelapp", named(100, ".app"), named(100, "app"),
                                  named(101, ".app"), named(101, "app"), named(255, ".app"), named(255, "app")};
    const fs::path apps = root / "Applications";
    for (const auto& name : names_) {
        folder(apps / name);
        file(apps / name / "Contents" / "version-1");
        folder(root / "Volume" / name);
        file(root / "Volume" / name / "Contents" / "version-2");
    }
    // One child replaces every bundle at once, each in a thread of its own,
    // and is killed once all of them have set their browser aside.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        killBetweenRenames.store(true);
        setAsideBeforeKill.store(static_cast<int>(std::size(names_)));
        std::vector<std::thread> replacing;
        for (const auto& name : names_) {
            replacing.emplace_back([&, name] {
                try {
                    FileManager::defaultManager().copyItemReplacing(root / "Volume" / name, apps / name);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(3);
            });
        }
        for (auto& thread : replacing) thread.join();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Killed with each browser set aside and its new copy complete.
    for (const auto& name : names_) EXPECT_FALSE(fs::exists(fs::symlink_status(apps / name))) << name.size();
    ASSERT_EQ(this->names(apps).size(), 2 * std::size(names_));

    letTheFileClockTick();
    const auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);
    const auto removed = sweepInstallerLeftovers(*run, places);
    EXPECT_EQ(removed.size(), std::size(names_));
    for (const auto& path : removed) {
        EXPECT_TRUE(FileManager::hiddenSiblingHead(path.filename().string(), FileManager::kPartialItemSuffix));
    }
    std::vector<std::string> expected(std::begin(names_), std::end(names_));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(this->names(apps), expected);
    for (const auto& name : names_) {
        SCOPED_TRACE(name.size());
        EXPECT_TRUE(fs::exists(apps / name / "Contents" / "version-1"));
        EXPECT_TRUE(fs::exists(apps / name / "Contents" / "sealed" / "inside"));
        EXPECT_FALSE(fs::exists(apps / name / "Contents" / "version-2"));
    }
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

// A run folder is made only where no other user can move it aside and put
// a link to a folder of theirs in its place: never in a folder others may
// write that lacks the sticky bit.
TEST_F(InstallerLeftovers, RunFoldersOnlyWhereOthersCannotReplaceThem) {
    using fs::perms;
    const struct {
        const char* name;
        perms mode;
        bool made;
    } cases[] = {
        {"shared", perms::all, false},
        {"sticky-shared", perms::all | perms::sticky_bit, true},
        {"private", perms::owner_all, true},
    };
    for (const auto& c : cases) {
        fs::create_directory(root / c.name);
        fs::permissions(root / c.name, c.mode);
        const auto run = InstallerRun::begin(root / c.name);
        EXPECT_EQ(static_cast<bool>(run), c.made) << c.name;
        if (run) {
            EXPECT_EQ(run->folder().parent_path(), root / c.name);
        }
    }
}

// Finishing a run removes its folder at once, whoever else still holds the
// run (the start-up sweep's job, which can outlive the installer's main);
// the last reference's end does nothing more.
TEST_F(InstallerLeftovers, AFinishedRunsFolderIsGoneWhileTheRunIsStillHeld) {
    auto run = InstallerRun::begin(root / "tmp");
    ASSERT_TRUE(run);
    const auto heldBySweep = run;
    file(run->folder() / "KavelDownload-1.dmg");
    run->finish();
    EXPECT_TRUE(names(root / "tmp").empty());
    run->finish();
    run.reset();
    EXPECT_EQ(heldBySweep->folder().parent_path(), root / "tmp");
}

}  // namespace nvk::test::installer_leftovers_tests
