// Suites shared by processes, killed processes and damaged files. Children
// are forked; every wait on them is bounded and a child left over is killed.
#include "nvk/UserDefaults.h"

#include "../src/UserDefaultsFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A forked child inherits the leak checker's record of the parent's threads
// but not the threads: a child that ends through exit() cannot scan their
// stacks and reports what only they hold as leaked. Children skip the check;
// the parent's own check covers the same code.
namespace user_defaults_process_tests {
std::atomic<bool> inForkedChild{false};
}  // namespace user_defaults_process_tests
extern "C" int __lsan_is_turned_off() { return user_defaults_process_tests::inForkedChild.load() ? 1 : 0; }

namespace user_defaults_process_tests {

using namespace nvk;

// On tmpfs when there is one, so a test measures the suite, not the disk's
// fsync time.
class Folder {
public:
    Folder() {
        std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "nvk-defaults-process-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::vector<std::string> namesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            auto name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        return names;
    }
    std::filesystem::path path;
};

class Child {
public:
    // Runs body in a forked child, whose exit status is body's result.
    explicit Child(const std::function<int(int signalFD)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            inForkedChild.store(true);
            ::close(fds[0]);
            ::_exit(body(fds[1]));
        }
        ::close(fds[1]);
        signals_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(signals_);
    }

    // Waits at most 20 s for the child's next signal byte.
    bool awaitSignal() {
        pollfd fd{signals_, POLLIN, 0};
        char byte = 0;
        return ::poll(&fd, 1, 20'000) == 1 && ::read(signals_, &byte, 1) == 1;
    }

    void kill() { ::kill(pid_, SIGKILL); }

    // The exit status, or -1 when it did not end within 20 s (then killed).
    int wait() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int signals_ = -1;
};

void signalParent(int fd) { (void)!::write(fd, "x", 1); }

struct Reports {
    Reports() {
        UserDefaults::setDiagnosticHandler([this](const std::string& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
    }
    ~Reports() { UserDefaults::setDiagnosticHandler(nullptr); }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

template <class Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 1000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return predicate();
}

// A process that forks while one of its threads saves: the child shares the
// lock's descriptor, and the folder must not stay locked while it lives.
TEST(UserDefaultsProcessTests, AFolderLockReleasedInTheParentIsFreeWhileAChildForkedUnderItLives) {
    Folder folder;
    std::optional<defaults_file::FolderLock> lock(std::in_place, folder.path, false);
    ASSERT_TRUE(lock->held()) << lock->problem();
    Child child([](int signalFD) {
        signalParent(signalFD);
        ::pause();
        return 0;
    });
    ASSERT_TRUE(child.awaitSignal());
    lock.reset();
    defaults_file::FolderLock again(folder.path, false);
    EXPECT_TRUE(again.held()) << again.problem();
}

TEST(UserDefaultsProcessTests, ProcessesSharingASuiteKeepEveryAcknowledgedWriteAndSeeEachOthers) {
    Folder folder;
    const auto file = folder.path / "shared.plist";
    {
        auto seed = UserDefaults::make("shared", file);
        seed->set(PropertyList("old"), "removedByChild");
        ASSERT_TRUE(seed->synchronize());
    }
    // Opened before the other process writes: it must neither wipe those
    // writes when it saves nor keep showing the old file.
    auto earlier = UserDefaults::make("shared", file);
    int childChanges = 0;
    auto token = earlier->observe("child-0", [&] { ++childChanges; });

    auto writer = [&](const std::string& prefix) {
        return [&, prefix](int signalFD) {
            auto suite = UserDefaults::make("shared", file);
            if (prefix == "child") suite->removeObject("removedByChild");
            for (int i = 0; i < 20; ++i) {
                suite->set(PropertyList(std::int64_t{i}), prefix + "-" + std::to_string(i));
                if (!suite->synchronize()) return 1;
            }
            signalParent(signalFD);
            return 0;
        };
    };
    Child first(writer("child"));
    Child second(writer("other"));
    for (int i = 0; i < 20; ++i) {
        earlier->set(PropertyList(std::int64_t{i}), "parent-" + std::to_string(i));
        ASSERT_TRUE(earlier->synchronize());
    }
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    ASSERT_TRUE(earlier->synchronize());

    auto reopened = UserDefaults::make("shared", file)->dictionaryRepresentation();
    for (const char* prefix : {"child", "other", "parent"}) {
        for (int i = 0; i < 20; ++i) {
            auto key = std::string(prefix) + "-" + std::to_string(i);
            const auto* value = reopened.find(key);
            ASSERT_NE(value, nullptr) << key;
            EXPECT_EQ(value->integer(), i) << key;
        }
    }
    EXPECT_FALSE(reopened.contains("removedByChild"));
    EXPECT_EQ(earlier->object("other-19")->integer(), 19);
    EXPECT_FALSE(earlier->object("removedByChild").has_value());
    EXPECT_GE(childChanges, 1);

    // With nothing of its own to save, the earlier suite still takes in a
    // change when the file changes, and tells its observer.
    std::atomic<int> lateChanges{0};
    auto lateToken = earlier->observe("late", [&] { ++lateChanges; });
    // The child's write is on disk before it ends (it ends with _exit, which
    // runs no exit save).
    Child late([&](int) {
        auto suite = UserDefaults::make("shared", file);
        suite->set(PropertyList("x"), "late");
        return suite->synchronize() ? 0 : 1;
    });
    ASSERT_EQ(late.wait(), 0);
    EXPECT_TRUE(eventually([&] { return earlier->object("late").has_value(); }));
    EXPECT_TRUE(eventually([&] { return lateChanges.load() == 1; }));
}

// The killed process is a fresh one (this binary started again, the test
// runner never reached): a forked copy of a large test process spends its
// first milliseconds copying pages, which no real process does.
struct KilledWriter {
    static constexpr const char* kFileVariable = "NVK_DEFAULTS_KILLED_WRITER_FILE";
    static constexpr const char* kValueVariable = "NVK_DEFAULTS_KILLED_WRITER_VALUE";

    KilledWriter() {
        const char* file = std::getenv(kFileVariable);
        const char* value = std::getenv(kValueVariable);
        if (!file || !value) return;
        auto suite = UserDefaults::make("killed", std::filesystem::path(file));
        suite->set(PropertyList("warm"), "warm");  // the process's first save, not measured
        if (!suite->synchronize()) ::_exit(1);
        suite->set(PropertyList(value), "key");
        signalParent(3);
        for (;;) ::pause();
    }
};
const KilledWriter killedWriter;

// The write reaches the file by itself (no synchronize, no exit) and a kill
// right after loses nothing. How soon it gets there is a speed figure
// (docs/performance.md), not something a test can wait for on a loaded
// machine.
TEST(UserDefaultsProcessTests, AWriteReachesTheDiskByItselfAndSurvivesAKill) {
    Folder folder;
    const auto file = folder.path / "killed.plist";
    for (int round = 0; round < 3; ++round) {
        const std::string value = "acknowledged-" + std::to_string(round);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string fileVariable = std::string(KilledWriter::kFileVariable) + "=" + file.string();
        const std::string valueVariable = std::string(KilledWriter::kValueVariable) + "=" + value;
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
        environment.push_back(const_cast<char*>(fileVariable.c_str()));
        environment.push_back(const_cast<char*>(valueVariable.c_str()));
        environment.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program, &actions, nullptr, arguments, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);

        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        const bool signalled = ::poll(&ready, 1, 20'000) == 1 && ::read(fds[0], &byte, 1) == 1;
        const bool saved = signalled && eventually([&] {
            const auto stored = UserDefaults::make("killed", file)->object("key");
            return stored && stored->string() && *stored->string() == value;
        });
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fds[0]);
        ASSERT_TRUE(signalled);
        ASSERT_TRUE(saved) << round;

        auto reopened = UserDefaults::make("killed", file);
        ASSERT_TRUE(reopened->object("key").has_value()) << round;
        EXPECT_EQ(*reopened->object("key")->string(), value);
    }
}

TEST(UserDefaultsProcessTests, KillsDuringSavesNeverDamageTheFile) {
    Folder folder;
    const auto file = folder.path / "busy.plist";
    Reports reports;
    std::int64_t saved = -1;
    for (int round = 0; round < 8; ++round) {
        Child child([&](int signalFD) -> int {
            auto suite = UserDefaults::make("busy", file);
            std::int64_t next = suite->object("counter") ? *suite->object("counter")->integer() + 1 : 0;
            // Large enough that a kill often lands inside a save.
            suite->set(PropertyList(PropertyList::Data(64 * 1024, static_cast<std::uint8_t>(round))), "bulk");
            suite->set(PropertyList(next), "counter");
            if (!suite->synchronize()) return 1;
            signalParent(signalFD);
            for (;;) {
                suite->set(PropertyList(++next), "counter");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ASSERT_TRUE(child.awaitSignal());
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + (round * 5) % 17));
        child.kill();
        child.wait();
        auto reopened = UserDefaults::make("busy", file);
        ASSERT_TRUE(reopened->object("counter").has_value()) << round;
        // Never older than what the previous round's child had saved.
        EXPECT_GT(*reopened->object("counter")->integer(), saved) << round;
        saved = *reopened->object("counter")->integer();
        ASSERT_TRUE(reopened->object("bulk").has_value());
        EXPECT_EQ(reopened->object("bulk")->data()->front(), static_cast<std::uint8_t>(round));
    }
    EXPECT_EQ(reports.taken(), std::vector<std::string>{});
    EXPECT_TRUE(folder.namesStartingWith("busy.plist.damaged").empty());
}

TEST(UserDefaultsProcessTests, WhatIsNotAPropertyListFileIsReportedAndKeptAside) {
    Folder folder;
    Reports reports;
    struct Damage {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Damage> damages = {
        {"cut-off XML", [](const auto& file) { std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>a"; }},
        {"an array at the top",
         [](const auto& file) {
             std::ofstream(file) << "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>";
         }},
        {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a symbolic link",
         [&](const auto& file) { std::filesystem::create_symlink(folder.path / "elsewhere", file); }},
        {"too large", [](const auto& file) { std::ofstream(file) << std::string((8u << 20) + 1, ' '); }},
    };
    int index = 0;
    for (const auto& damage : damages) {
        const std::string name = "case" + std::to_string(index++);
        const auto file = folder.path / (name + ".plist");
        damage.make(file);
        const auto before = reports.taken().size();
        auto suite = UserDefaults::make(name, file);
        EXPECT_TRUE(suite->dictionaryRepresentation().empty()) << damage.name;
        auto taken = reports.taken();
        ASSERT_EQ(taken.size(), before + 1) << damage.name;
        EXPECT_NE(taken.back().find("is damaged"), std::string::npos) << taken.back();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << damage.name;
        auto kept = folder.namesStartingWith(name + ".plist.damaged-");
        ASSERT_EQ(kept.size(), 1u) << damage.name;
        EXPECT_NE(taken.back().find(kept[0]), std::string::npos) << taken.back();
    }
}

TEST(UserDefaultsProcessTests, TwoDamagedFilesKeepTwoCopies) {
    Folder folder;
    const auto file = folder.path / "suite.plist";
    const std::vector<std::string> texts = {"<?xml version=\"1.0\"?><plist><dict><key>a</key>",
                                            "<?xml version=\"1.0\"?><plist><dict><key>b"};
    for (const auto& text : texts) {
        std::ofstream(file) << text;
        Child opener([&](int) {
            Reports reports;
            auto suite = UserDefaults::make("suite", file);
            return reports.taken().size() == 1 && reports.taken()[0].find("is damaged") != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(opener.wait(), 0);
    }
    std::set<std::string> contents;
    for (const auto& name : folder.namesStartingWith("suite.plist.damaged-")) {
        std::ifstream in(folder.path / name);
        contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_EQ(contents, std::set<std::string>(texts.begin(), texts.end()));
}

TEST(UserDefaultsProcessTests, AFileDamagedWhileInUseIsKeptAsideAndRewrittenFromWhatWasRead) {
    Folder folder;
    const auto file = folder.path / "suite.plist";
    Reports reports;
    auto suite = UserDefaults::make("suite", file);
    suite->set(PropertyList("kept"), "a");
    ASSERT_TRUE(suite->synchronize());
    std::ofstream(file) << "garbage";  // in place, as a broken tool would
    ASSERT_TRUE(eventually([&] { return !folder.namesStartingWith("suite.plist.damaged-").empty(); }));
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(file) && UserDefaults::make("probe", file)->object("a").has_value();
    }));
    EXPECT_EQ(*suite->object("a")->string(), "kept");
    // Reported once the save that kept it aside has let go of the suite.
    EXPECT_TRUE(eventually([&] { return !reports.taken().empty(); }));
    EXPECT_EQ(reports.taken().size(), 1u);
}

TEST(UserDefaultsProcessTests, AFailedSaveIsReportedOnceAndRetriedAtTheNextWriteAndAtExit) {
    Folder folder;
    // A file where the suite's folder should be: every save fails until it goes.
    const auto blocked = folder.path / "blocked";
    const auto file = blocked / "suite.plist";
    std::ofstream(blocked) << "in the way";
    {
        Reports reports;
        auto suite = UserDefaults::make("suite", file);
        suite->set(PropertyList(std::int64_t{1}), "first");
        EXPECT_FALSE(suite->synchronize());
        suite->set(PropertyList(std::int64_t{2}), "second");
        EXPECT_FALSE(suite->synchronize());
        auto taken = reports.taken();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_NE(taken[0].find("could not be saved"), std::string::npos) << taken[0];

        std::filesystem::remove(blocked);
        suite->set(PropertyList(std::int64_t{3}), "third");
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
        ASSERT_TRUE(suite->synchronize());
        auto reopened = UserDefaults::make("again", file);
        for (const char* key : {"first", "second", "third"}) EXPECT_TRUE(reopened->object(key).has_value()) << key;
    }

    // At exit: the obstacle goes, no write follows, the exit saves.
    std::filesystem::remove_all(blocked);
    std::ofstream(blocked) << "in the way";
    Child child([&](int) {
        auto kept = UserDefaults::make("suite", file);
        kept->set(PropertyList("at exit"), "late");
        if (kept->synchronize()) return 2;
        std::filesystem::remove(blocked);
        std::exit(0);
    });
    EXPECT_EQ(child.wait(), 0);
    auto reopened = UserDefaults::make("again", file);
    ASSERT_TRUE(reopened->object("late").has_value());
}

// The value of key in the suite's file as it is on disk now.
std::optional<PropertyList> onDisk(const std::filesystem::path& file, const std::string& key) {
    auto found = defaults_file::read(file);
    auto it = found.values.find(key);
    if (it == found.values.end()) return std::nullopt;
    return it->second;
}

// Waits at most 15 s (less than a child's wait) for key to hold value on disk.
bool reachesDisk(const std::filesystem::path& file, const std::string& key, const PropertyList& value) {
    for (int i = 0; i < 1500; ++i) {
        if (onDisk(file, key) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child forked while its parent's write is still unsaved starts afresh:
// it saves its own write however it saves (its saver, synchronize(), exit),
// never the parent's, so the parent's newer value stays on disk.
TEST(UserDefaultsProcessTests, AForkedChildSavesItsOwnWritesAndNeverThoseOfItsParent) {
    struct Case {
        const char* name;
        std::function<int(UserDefaults&, const std::filesystem::path&)> save;
    };
    const Case cases[] = {
        {"through its saver",
         [](UserDefaults& suite, const std::filesystem::path& file) {
             suite.set(PropertyList("saver"), "child");
             return reachesDisk(file, "child", PropertyList("saver")) ? 0 : 1;
         }},
        {"through synchronize()",
         [](UserDefaults& suite, const std::filesystem::path&) {
             suite.set(PropertyList("synchronize"), "child");
             return suite.synchronize() ? 0 : 1;
         }},
        {"at exit",
         [](UserDefaults& suite, const std::filesystem::path&) -> int {
             suite.set(PropertyList("exit"), "child");
             std::exit(0);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Reports reports;  // the parent's save given up while the lock is held
        Folder folder;
        const auto file = folder.path / "forked.plist";
        auto suite = UserDefaults::make("forked", file);
        suite->set(PropertyList("first"), "parent");
        ASSERT_TRUE(suite->synchronize());
        std::optional<defaults_file::FolderLock> held(std::in_place, folder.path, false);
        ASSERT_TRUE(held->held());
        // Unsaved at the fork: the folder's lock keeps the save from
        // happening (the fork waits for one in progress to give up).
        suite->set(PropertyList("older"), "parent");
        Child child([&](int) {
            if (!reachesDisk(file, "parent", PropertyList("newer"))) return 3;
            return testCase.save(*suite, file);
        });
        held.reset();
        suite->set(PropertyList("newer"), "parent");
        ASSERT_TRUE(suite->synchronize());
        EXPECT_EQ(child.wait(), 0);
        const std::string expected = testCase.name == std::string("at exit")           ? "exit"
                                     : testCase.name == std::string("through its saver") ? "saver"
                                                                                          : "synchronize";
        EXPECT_EQ(onDisk(file, "child"), PropertyList(expected));
        EXPECT_EQ(onDisk(file, "parent"), PropertyList("newer"));
    }
}

// Children forked while the parent's saver saves again and again (each
// fork just after a burst of writes): none inherits a save half done, each
// saves its own write and exits. (Only this thread and the saver run here:
// a child of a process whose other threads allocate at the fork may hang in
// the sanitizers' allocator, whatever the settings do.)
TEST(UserDefaultsProcessTests, ChildrenForkedDuringSavesSaveAndExit) {
    Folder folder;
    const auto file = folder.path / "busy.plist";
    auto suite = UserDefaults::make("busy", file);
    for (int index = 0; index < 10; ++index) {
        SCOPED_TRACE(index);
        for (std::int64_t i = 0; i < 50; ++i) suite->set(PropertyList(i), "parent-" + std::to_string(i));
        const std::string key = "child-" + std::to_string(index);
        Child child([&](int) {
            suite->set(PropertyList(std::int64_t{index}), key);
            if (!suite->synchronize()) return 1;
            std::exit(0);
        });
        EXPECT_EQ(child.wait(), 0);
        EXPECT_EQ(onDisk(file, key), PropertyList(std::int64_t{index}));
    }
    ASSERT_TRUE(suite->synchronize());
    EXPECT_EQ(onDisk(file, "parent-49"), PropertyList(std::int64_t{49}));
}

}  // namespace user_defaults_process_tests
