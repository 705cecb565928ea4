/*
 * Drives the settings store through its public calls and checks what a caller can observe: values,
 * callbacks, saves and the files left on disk. Tests of values and observers build a store with no
 * file path, while tests of persistence put one in a temporary folder and often open the same file
 * through a second store to prove what reached the disk. Saving happens in the background, so
 * those tests call synchronize() before they look at the file. The diagnostic handler and the
 * storage directory are set through static calls and so are shared by the whole process, unlike
 * the stores that make() returns.
 */
#include "nvk/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has it; GCC installs no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
// Defined just for builds with the address or thread sanitizer; in other builds the allocator test
// compiles to a skip.
#define NVK_ALLOCATION_HOOKS 1
#endif

namespace user_defaults_tests {

using namespace nvk;

// Owns a fresh directory for the length of one test. Declare it before the store that uses it:
// locals are destroyed in reverse order, so the store goes first and the directory is removed
// after it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string that
        // ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "nvk-defaults-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the test run.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

TEST(UserDefaultsTests, StoresReadsAndRemovesPropertyListValues) {
    auto store = UserDefaults::make("test", std::nullopt);
    EXPECT_FALSE(store->object("a").has_value());
    store->set(PropertyList(std::int64_t{3}), "a");
    store->set(PropertyList(PropertyList::Array{PropertyList("x"), PropertyList(true)}), "b");
    EXPECT_EQ(store->object("a")->integer(), 3);
    EXPECT_EQ(store->object("b")->array()->size(), 2u);
    // Setting nullopt takes the key out, so the next read finds no value at all.
    store->set(std::nullopt, "a");
    EXPECT_FALSE(store->object("a").has_value());
    store->set(PropertyList(true), "flag");
    EXPECT_TRUE(store->boolForKey("flag"));
    EXPECT_FALSE(store->boolForKey("missing"));
}

TEST(UserDefaultsTests, UrlsRoundTripAndPathsReadAsFileUrls) {
    auto store = UserDefaults::make("test", std::nullopt);
    store->setURL(URL::parse("https://example.com/a?b=1"), "u");
    EXPECT_EQ(store->url("u")->absoluteString(), "https://example.com/a?b=1");
    // A plain string holding a path reads as a file URL, but an integer under "n" is not converted
    // and gives no URL.
    store->set(PropertyList("/tmp/x"), "p");
    EXPECT_TRUE(store->url("p")->isFileURL());
    store->set(PropertyList(std::int64_t{1}), "n");
    EXPECT_FALSE(store->url("n").has_value());
    store->setURL(std::nullopt, "u");
    EXPECT_FALSE(store->object("u").has_value());
}

TEST(UserDefaultsTests, SuiteNamesThatCannotNameAFileAreRefused) {
    // An empty name, "." and ".." name no file of their own, and "a/b" would reach into a
    // subfolder. "NSGlobalDomain" would be a possible file name, yet is refused as well.
    for (const char* name : {"", ".", "..", "a/b", "NSGlobalDomain"}) {
        EXPECT_FALSE(UserDefaults::isValidSuiteName(name)) << name;
        EXPECT_EQ(UserDefaults::suite(std::string(name)), nullptr) << name;
    }
    EXPECT_TRUE(UserDefaults::isValidSuiteName("com.norvik.chat.StatsigService"));
}

TEST(UserDefaultsTests, ObserversRunAfterTheWriteOnTheWritersThreadOutsideTheLock) {
    auto store = UserDefaults::make("test", std::nullopt);
    std::vector<std::int64_t> seen;
    std::thread::id callbackThread;
    auto token = store->observe("k", [&] {
        // Reading inside the callback would deadlock if the store's lock were held.
        auto value = store->object("k");
        seen.push_back(value ? *value->integer() : -1);
        // Just the first call records its thread, because the later removal is made on the test's
        // own thread and would overwrite the writer's id.
        if (seen.size() == 1) callbackThread = std::this_thread::get_id();
    });
    std::thread writer([&] { store->set(PropertyList(std::int64_t{7}), "k"); });
    writer.join();
    store->set(PropertyList(std::int64_t{8}), "other");
    store->removeObject("k");
    // The writer's 7 comes first, the write to "other" adds nothing, and the removal calls back
    // with no value to read, recorded as -1.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{7, -1}));
    EXPECT_NE(callbackThread, std::this_thread::get_id());
}

TEST(UserDefaultsTests, NoCallbackAfterTheObservationEnds) {
    auto store = UserDefaults::make("test", std::nullopt);
    int calls = 0;
    {
        // The token's lifetime is the observation: leaving this block ends it, so the write of 2
        // below leaves calls at 1.
        auto token = store->observe("k", [&] { ++calls; });
        store->set(PropertyList(1), "k");
    }
    store->set(PropertyList(2), "k");
    EXPECT_EQ(calls, 1);

    // A callback that ends its own observation and writes again is not called back.
    UserDefaultsObservation self;
    int selfCalls = 0;
    // The callback reaches its own token by reference, so self is declared before it and assigned
    // before the first write. Were the observation still live after cancel(), the write of 4 would
    // call back again and recurse.
    self = store->observe("k", [&] {
        ++selfCalls;
        self.cancel();
        store->set(PropertyList(4), "k");
    });
    store->set(PropertyList(3), "k");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(store->object("k")->integer(), 4);
}

TEST(UserDefaultsTests, PersistsToAPrivateFileAndReadsItBack) {
    TempFolder folder;
    auto file = folder.path / "suite.plist";
    {
        auto store = UserDefaults::make("suite", file);
        store->set(PropertyList("text"), "s");
        store->set(PropertyList(2.5), "d");
        EXPECT_TRUE(store->synchronize());
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto reopened = UserDefaults::make("suite", file);
    EXPECT_EQ(*reopened->object("s")->string(), "text");
    EXPECT_EQ(reopened->object("d")->real(), 2.5);
    // Only the file itself is left: the temporary file was renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

#ifdef NVK_ALLOCATION_HOOKS
// Calls of the allocator made in any process other than countedParent
// while counting: a fork's child, before fork() has returned there.
std::atomic<bool> counting{false};
std::atomic<pid_t> countedParent{0};
// After the fork the child increments its own copy of this counter, which the parent cannot see;
// the result travels back as the exit status.
std::atomic<int> childAllocatorCalls{0};
void countInChild() {
    // Runs inside the allocator's hooks, so it must not allocate: it touches atomics and getpid()
    // alone.
    if (counting.load(std::memory_order_relaxed) && ::getpid() != countedParent.load()) ++childAllocatorCalls;
}
void countMalloc(const volatile void*, std::size_t) { countInChild(); }
void countFree(const volatile void*) { countInChild(); }
#endif

// The child of a threaded process must not use the allocator before it
// execs (as GLib's spawn does, for a session bus's launcher): a lock
// another thread held at the fork (the sanitizers' allocator's among
// them) is never released there, and the child would wait on it for ever.
// The fork handlers that make a child's settings start afresh take none.
TEST(UserDefaultsTests, AForksHandlersLeaveTheAllocatorAlone) {
#ifndef NVK_ALLOCATION_HOOKS
    GTEST_SKIP() << "counts through the sanitizers' allocation hooks";
#else
    TempFolder folder;
    auto store = UserDefaults::make("suite", folder.path / "suite.plist");
    store->set(PropertyList("parent"), "who");
    ASSERT_TRUE(store->synchronize());  // watched, and the saver thread runs
    static std::once_flag installed;
    // The hooks stay in place for the rest of the process, so a repeated run of this test must not
    // install them twice and count each call double.
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree); });
    // Set before counting starts; otherwise the parent's own allocations would be compared with 0
    // and counted as a child's.
    countedParent = ::getpid();
    counting = true;
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing of a normal exit, which belong to the
    // parent. Status 0 means no allocator call was seen, 2 that there was one.
    if (child == 0) ::_exit(childAllocatorCalls.load() == 0 ? 0 : 2);
    counting = false;
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fork's handlers used the allocator";
#endif
}

TEST(UserDefaultsTests, WritesAreCoalescedIntoFewSaves) {
    TempFolder folder;
    auto store = UserDefaults::make("suite", folder.path / "suite.plist");
    for (int i = 0; i < 1000; ++i) store->set(PropertyList(i), "counter");
    // Polls for the first background save for up to 100 × 20 ms, about two seconds, and stops as
    // soon as one is counted.
    for (int i = 0; i < 100 && store->saveCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(store->saveCount(), 1u);
    EXPECT_LE(store->saveCount(), 3u);
    // Forces out whatever the background saves have not yet written, so the second store reads the
    // last value, 999, from the file.
    store->synchronize();
    EXPECT_EQ(UserDefaults::make("again", folder.path / "suite.plist")->object("counter")->integer(), 999);
}

TEST(UserDefaultsTests, ADamagedFileIsReportedOnceMovedAsideAndTheSuiteStartsEmpty) {
    TempFolder folder;
    auto file = folder.path / "suite.plist";
    // The XML stops after a key with no value and open elements. The unnamed stream closes at the
    // end of this statement, so the text is on disk before the store opens it.
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
    std::vector<std::string> reports;
    UserDefaults::setDiagnosticHandler([&](const std::string& message) { reports.push_back(message); });
    auto store = UserDefaults::make("suite", file);
    // The handler refers to the local reports, so it is cleared before that goes out of scope. The
    // damage must therefore be reported while make() runs.
    UserDefaults::setDiagnosticHandler(nullptr);
    ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
    EXPECT_NE(reports[0].find("damaged"), std::string::npos);
    EXPECT_TRUE(store->dictionaryRepresentation().empty());
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        kept += entry.path().filename().string().starts_with("suite.plist.damaged-");
    }
    EXPECT_EQ(kept, 1);
    // With the damaged file moved aside, its path is free again, and a new save there must be
    // readable.
    store->set(PropertyList(1), "b");
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(UserDefaults::make("suite", file)->object("b")->integer(), 1);
}

TEST(UserDefaultsTests, ConcurrentWritersAndReadersKeepTheStoreConsistent) {
    auto store = UserDefaults::make("test", std::nullopt);
    std::atomic<int> notified{0};
    auto token = store->observe("k", [&] { ++notified; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Thread t writes t * 1000 + i, for instance 2000 to 2499 for t = 2, so no value
                // is written twice and 4 × 500 writes must give 2000 callbacks.
                store->set(PropertyList(t * 1000 + i), "k");
                (void)store->object("k");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(notified.load(), 2000);
    // Which thread writes last is not fixed, so this checks only that a whole integer is left.
    EXPECT_TRUE(store->object("k")->integer().has_value());
}

TEST(UserDefaultsTests, NamedSuitesAreSharedAndKeptUnderTheStorageDirectory) {
    TempFolder folder;
    UserDefaults::setStorageDirectory(folder.path);
    // A name of this run's own: a named suite lives as long as the process.
    static int run = 0;
    const std::string name = "nvk.tests.shared." + std::to_string(++run);
    auto a = UserDefaults::suite(name);
    auto b = UserDefaults::suite(name);
    ASSERT_NE(a, nullptr);
    // Compares the pointers: both calls must return one shared store, not two with equal contents.
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a->file(), folder.path / (name + ".plist"));
    EXPECT_EQ(UserDefaults::suite(std::nullopt), UserDefaults::standard());
}

}  // namespace user_defaults_tests
