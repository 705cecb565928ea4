// File operations failing on real folders: unreadable folders in a walk
// (run as an unprivileged user: root reads everything), writes that run
// out of space or into a file-size limit (in a child process, with its own
// mount namespace for a small tmpfs), loading a folder, and links at an
// application directory.

#include "nvk/AppDirectories.h"
#include "nvk/AsyncFileOperations.h"
#include "nvk/BlockingWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace file_operation_failures_tests {

using namespace nvk;
namespace fs = std::filesystem;

constexpr int kSkipped = 77;

class FileOperationFailuresTests : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("file-operation-failures-" + std::to_string(::getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        // Locked folders first get their permissions back, so they can go.
        std::error_code ec;
        for (const auto& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    void lock(const fs::path& folder) {
        fs::permissions(folder, fs::perms::none);
        locked_.push_back(folder);
    }
    fs::path root_;
    std::vector<fs::path> locked_;
};

// What a walk delivered: the items in order, and the handler's calls
// ("<path> <code>"), made while the stream is filled.
struct Walk {
    std::vector<std::string> listed;
    std::vector<std::string> errors;
};

Walk walk(const fs::path& root, DirectoryEnumerationErrorHandler handler) {
    Walk result;
    DirectoryEnumerationErrorHandler recording;
    if (handler) {
        recording = [&result, handler](const URL& url, const Error& error) {
            result.errors.push_back(url.path() + " " + std::to_string(error.code()));
            return handler(url, error);
        };
    }
    auto stream = enumeratedURLs(URL::fileURL(root.string(), true), {}, recording);
    auto collect = [&]() -> Async<void> {
        while (auto url = co_await stream->next()) result.listed.push_back(url->path());
    };
    blockingWait(collect());
    return result;
}

// Runs body in a child process: an empty text passes, "skip: ..." skips,
// anything else fails with that text. The child is given 30 s.
void expectInChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("threw: ") + e.what();
        }
        [[maybe_unused]] auto written = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(result.empty() ? 0 : result.starts_with("skip:") ? kSkipped : 1);
    }
    ::close(pipeFds[1]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(pipeFds[0]);
            FAIL() << "the child did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: " << text;
    if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

// An atomic write that must fail with out-of-space (640) without leaving
// anything but the old file, whose contents stay.
std::string failingAtomicWrites(const fs::path& folder, std::size_t size) {
    const fs::path target = folder / "data";
    saveData({'o', 'l', 'd'}, URL::fileURL(target.string()), DataWritingOptions::atomic);
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            saveData(std::vector<std::uint8_t>(size, 'x'), URL::fileURL(target.string()), DataWritingOptions::atomic);
            return "the write did not fail";
        } catch (const Error& error) {
            if (error.code() != CocoaError::fileWriteOutOfSpace) return "code " + std::to_string(error.code());
        }
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    if (names != std::vector<std::string>{"data"}) {
        std::string listed;
        for (const auto& name : names) listed += name + " ";
        return "left: " + listed;
    }
    if (loadData(URL::fileURL(target.string())) != std::vector<std::uint8_t>{'o', 'l', 'd'}) return "old contents lost";
    return {};
}

TEST_F(FileOperationFailuresTests, WalkListsAroundAnUnreadableFolderAndReportsThatFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    std::set<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const fs::path folder = root_ / ("folder" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "item") << "x";
        expected.insert(folder.string());
        expected.insert((folder / "item").string());
    }
    const fs::path locked = root_ / "folder17";
    expected.erase((locked / "item").string());
    lock(locked);

    const std::string error = locked.string() + " " + std::to_string(CocoaError::fileReadNoPermission);
    struct Case {
        const char* name;
        DirectoryEnumerationErrorHandler handler;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"no handler", nullptr, {}},
        {"going on", [](const URL&, const Error&) { return true; }, {error}},
    };
    for (const auto& c : cases) {
        const Walk result = walk(root_, c.handler);
        EXPECT_EQ(std::set<std::string>(result.listed.begin(), result.listed.end()), expected) << c.name;
        EXPECT_EQ(result.listed.size(), expected.size()) << c.name;
        EXPECT_EQ(result.errors, c.errors) << c.name;
    }

    // Stopping: the locked folder is the last item listed.
    const Walk stopped = walk(root_, [](const URL&, const Error&) { return false; });
    EXPECT_EQ(stopped.errors, std::vector<std::string>{error});
    ASSERT_FALSE(stopped.listed.empty());
    EXPECT_EQ(stopped.listed.back(), locked.string());
}

TEST_F(FileOperationFailuresTests, WalkOfAnUnreadableRootReportsTheRoot) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::create_directories(root_ / "tree" / "inside");
    lock(root_ / "tree");
    const Walk result = walk(root_ / "tree", [](const URL&, const Error&) { return true; });
    EXPECT_TRUE(result.listed.empty());
    EXPECT_EQ(result.errors, (std::vector<std::string>{(root_ / "tree").string() + " " +
                                                       std::to_string(CocoaError::fileReadNoPermission)}));
}

TEST_F(FileOperationFailuresTests, AtomicWriteOnAFullDiskLeavesNoTemporaryFile) {
    const fs::path mountPoint = root_ / "small";
    fs::create_directories(mountPoint);
    expectInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace here";
        // Nothing of this namespace reaches the parent's mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mounts not private";
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: tmpfs cannot be mounted";
        return failingAtomicWrites(mountPoint, 256 * 1024);
    });
}

TEST_F(FileOperationFailuresTests, AtomicWriteOverAFileSizeLimitLeavesNoTemporaryFile) {
    expectInChild([&]() -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no file-size limit";
        return failingAtomicWrites(root_, 64 * 1024);
    });
}

// An atomic save replaces a file by another name renamed over it: the new
// file keeps the mode of the one it replaces, and one saved without
// overwriting never replaces what appeared meanwhile.
TEST_F(FileOperationFailuresTests, AtomicSavesKeepTheModeAndNeverOverwriteWhenAskedNotTo) {
    for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        const fs::path target = root_ / "private";
        fs::remove(target);
        std::ofstream(target) << "old";
        fs::permissions(target, mode);
        saveData({'n', 'e', 'w'}, URL::fileURL(target.string()), DataWritingOptions::atomic);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
        EXPECT_EQ(loadData(URL::fileURL(target.string())), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    }

    // A writer creates the file while saves without overwriting race it:
    // whatever the writer put there stays, and the saves that lost say so.
    const auto noOverwrite = DataWritingOptions::atomic | DataWritingOptions::withoutOverwriting;
    for (int round = 0; round < 100; ++round) {
        const fs::path target = root_ / ("contested" + std::to_string(round));
        std::atomic<bool> go = false;
        std::atomic<int> saved = 0;
        std::thread writer([&] {
            while (!go) std::this_thread::yield();
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                [[maybe_unused]] auto n = ::write(fd, "writer", 6);
                ::close(fd);
            }
        });
        std::thread saver([&] {
            while (!go) std::this_thread::yield();
            try {
                saveData({'s', 'a', 'v', 'e', 'r'}, URL::fileURL(target.string()), noOverwrite);
                ++saved;
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), CocoaError::fileWriteFileExists);
            }
        });
        go = true;
        writer.join();
        saver.join();
        const auto contents = loadData(URL::fileURL(target.string()));
        const std::string text(contents.begin(), contents.end());
        // Either the save came first (then the writer's exclusive create
        // failed) or the writer did and its text is there.
        EXPECT_EQ(text, saved ? "saver" : "writer") << "round " << round;
    }
}

// Every valid file name can be saved atomically, the longest too: the
// temporary sibling's name does not grow from the file's, and none is left.
TEST_F(FileOperationFailuresTests, AtomicSavesTakeEveryValidFileName) {
    const auto noOverwrite = DataWritingOptions::atomic | DataWritingOptions::withoutOverwriting;
    for (const std::size_t length : {1, 212, 255}) {
        const fs::path target = root_ / std::string(length, 'n');
        const URL url = URL::fileURL(target.string());
        saveData({'o', 'n', 'e'}, url, noOverwrite);
        EXPECT_EQ(loadData(url), (std::vector<std::uint8_t>{'o', 'n', 'e'})) << length;
        try {
            saveData({'x'}, url, noOverwrite);
            ADD_FAILURE() << length << ": saved over an existing file";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), CocoaError::fileWriteFileExists) << length;
        }
        saveData({'t', 'w', 'o'}, url, DataWritingOptions::atomic);
        EXPECT_EQ(loadData(url), (std::vector<std::uint8_t>{'t', 'w', 'o'})) << length;
        std::vector<std::string> listed;
        for (const auto& entry : fs::directory_iterator(root_)) listed.push_back(entry.path().filename());
        EXPECT_EQ(listed, std::vector<std::string>{target.filename()}) << length;
        fs::remove(target);
    }
}

// A save through a symbolic link (or a chain of them) keeps the link and
// writes the file it leads to, which keeps its mode; without overwriting,
// a link at the name is something there.
TEST_F(FileOperationFailuresTests, AtomicSavesThroughALinkKeepTheLinkAndWriteItsFile) {
    const fs::path folder = root_ / "real", file = folder / "private";
    fs::create_directories(folder);
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/private", root_ / "link");
    fs::create_symlink(root_ / "link", root_ / "chain");
    fs::create_symlink("real/missing", root_ / "dangling");

    struct Case {
        const char* name;
        fs::path writtenFile;
    };
    const Case cases[] = {{"link", file}, {"chain", file}, {"dangling", folder / "missing"}};
    for (const auto& c : cases) {
        const fs::path link = root_ / c.name;
        const std::vector<std::uint8_t> contents(c.name, c.name + std::strlen(c.name));
        saveData(contents, URL::fileURL(link.string()), DataWritingOptions::atomic);
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(loadData(URL::fileURL(c.writtenFile.string())), contents) << c.name;
    }
    EXPECT_EQ(fs::read_symlink(root_ / "link"), "real/private");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const auto noOverwrite = DataWritingOptions::atomic | DataWritingOptions::withoutOverwriting;
    fs::remove(folder / "missing");
    for (const char* name : {"link", "dangling"}) {
        try {
            saveData({'x'}, URL::fileURL((root_ / name).string()), noOverwrite);
            ADD_FAILURE() << name << ": saved over a link";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), CocoaError::fileWriteFileExists) << name;
        }
        EXPECT_TRUE(fs::is_symlink(root_ / name)) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
    std::set<std::string> listed;
    for (const auto& at : {root_, folder}) {
        for (const auto& entry : fs::directory_iterator(at)) listed.insert(entry.path().filename());
    }
    EXPECT_EQ(listed, (std::set<std::string>{"real", "private", "link", "chain", "dangling"}));
}

// A folder of the walked tree swapped for a link to a folder outside it,
// and back, every 200 microseconds: no walk lists an item of that folder,
// whether the link is met as the folder's entry or above a folder entered
// later.
TEST_F(FileOperationFailuresTests, AWalkNeverFollowsAFolderSwappedForALink) {
    const fs::path tree = root_ / "tree", outside = root_ / "outside";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(outside / "deeper");
    for (int i = 0; i < 8; ++i) {
        for (const auto& at : {tree / "sub", tree / "sub" / "deeper"}) std::ofstream(at / ("f" + std::to_string(i)));
        for (const auto& at : {outside, outside / "deeper"}) std::ofstream(at / ("outside" + std::to_string(i)));
    }
    fs::create_symlink(outside, root_ / "link");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const fs::path folder = tree / "sub", link = root_ / "link";
        for (int swaps = 0; !stop || swaps % 2 != 0; ++swaps) {
            if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
                ADD_FAILURE() << "the file system cannot exchange two names";
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 200; ++round) {
        const Walk result = walk(tree, [](const URL&, const Error&) { return true; });
        for (const auto& path : result.listed) {
            ASSERT_EQ(path.find("outside"), std::string::npos) << path << " listed from outside the tree";
        }
    }
    stop = true;
    swapper.join();
}

// A tree deeper than the descriptors the process may open is listed whole.
TEST_F(FileOperationFailuresTests, AWalkOfADeepTreeUnderALowDescriptorLimitListsEverything) {
    fs::path folder = root_ / "deep";
    std::size_t expected = 0;
    for (int depth = 0; depth < 100; ++depth) {
        folder /= "d";
        ++expected;
    }
    fs::create_directories(folder);
    std::ofstream(folder / "leaf") << "x";
    ++expected;
    // Room for a few more descriptors than the process holds now, far fewer
    // than the tree is deep.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlim_t open = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++open;
    rlimit low = before;
    low.rlim_cur = open + 16;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) GTEST_SKIP() << "no descriptor limit";
    const Walk result = walk(root_ / "deep", [](const URL&, const Error&) { return true; });
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    EXPECT_EQ(result.listed.size(), expected);
}

TEST_F(FileOperationFailuresTests, LoadingSomethingThatIsNoRegularFileThrowsTheFileError) {
    fs::create_directories(root_ / "folder");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);  // never opened for writing: a blocking read would hang
    struct Case {
        const char* name;
        std::int64_t code;
    };
    const Case cases[] = {
        {"folder", CocoaError::fileReadUnknown},
        {"fifo", CocoaError::fileReadUnknown},
        {"missing", CocoaError::fileReadNoSuchFile},
    };
    for (const auto& c : cases) {
        const fs::path path = root_ / c.name;
        try {
            loadData(URL::fileURL(path.string()));
            ADD_FAILURE() << c.name << " loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), kCocoaErrorDomain) << c.name;
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.userInfo().at(std::string(kFilePathErrorKey)), path.string()) << c.name;
        }
    }
    // Through the asynchronous form too, which callers catch the same way.
    EXPECT_THROW(blockingWait(loadDataAsync(URL::fileURL((root_ / "folder").string()))), Error);

    // A file larger than one read, and an empty one.
    std::vector<std::uint8_t> large(300 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7);
    saveData(large, URL::fileURL((root_ / "large").string()));
    EXPECT_EQ(loadData(URL::fileURL((root_ / "large").string())), large);
    std::ofstream(root_ / "empty").close();
    EXPECT_TRUE(loadData(URL::fileURL((root_ / "empty").string())).empty());
}

TEST_F(FileOperationFailuresTests, LinksAtAnApplicationDirectoryCountAsItems) {
    FileManager::Configuration configuration;
    configuration.homeDirectory = root_ / "home";
    configuration.dataHome = root_ / "data";
    configuration.cacheHome = root_ / "cache";
    const FileManager fileManager(configuration);
    const fs::path store = appDirectoryURL(fileManager, "Store").path();
    fs::create_directories(store.parent_path());

    // A dangling link: creating keeps it and reports nothing created;
    // resetting replaces it by a folder.
    fs::create_symlink(root_ / "nowhere", store);
    EXPECT_FALSE(createDirectoryIfNeeded(fileManager, URL::fileURL(store.string(), true)));
    EXPECT_EQ(createAppDirectory(fileManager, "Store").path(), appDirectoryURL(fileManager, "Store").path());
    EXPECT_TRUE(fs::is_symlink(store));
    resetAppDirectory(fileManager, "Store");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(store)));
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));

    // A link to a folder elsewhere: resetting removes the link, never what
    // it points at.
    fs::remove(store);
    fs::create_directories(root_ / "elsewhere");
    std::ofstream(root_ / "elsewhere" / "keep") << "x";
    fs::create_directory_symlink(root_ / "elsewhere", store);
    resetAppDirectory(fileManager, "Store");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(store)));
    EXPECT_TRUE(fs::is_empty(store));
    EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "keep"));
}

}  // namespace file_operation_failures_tests
