/*
 * Exercises FileManager, and the error codes it throws, against real files. Tests of the fixture
 * class work in a fresh temporary folder that SetUp makes and TearDown removes; the free helpers
 * write, read and list files there and turn a thrown Error into a value to compare. Several tests
 * need a second file system, a file system with holes or a user other than root, and skip
 * themselves or leave out that part where it is missing. One test runs a second thread that keeps
 * swapping a folder for a link while trees are copied and removed. Tests that set environment
 * variables change them for the whole process.
 */
#include "nvk/FileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace nvk::file_manager_tests {

namespace fs = std::filesystem;

// Looks at the entry itself and not through a link, so S_ISLNK works on the result. The value
// holds the file type as well as the permissions, hence the & 07777 in callers that compare
// permissions. If lstat fails the test is marked failed and the result is 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// The stream is a temporary that closes at the end of its statement, before the mode is set. So a
// file can be given mode 0444 and still receive its text, and the final mode does not depend on
// the umask.
void write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns a set, so callers compare contents without caring about order. Names starting with a dot
// are listed too, so an exact match also shows that no hidden sibling was left behind.
std::set<std::string> names(const fs::path& directory) {
    const auto list = FileManager::defaultManager().contentsOfDirectory(directory);
    return {list.begin(), list.end()};
}

// Runs f and hands back the Error it threw; another type of exception passes through. When nothing
// is thrown, the test is marked failed and the returned code 0 matches none of the codes the
// callers expect.
template <class F>
Error errorOf(F&& f) {
    try {
        f();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no error thrown";
    return Error("none", 0);
}

// Swaps a folder for a link to another folder and back, every 200
// microseconds, until it goes away: the link waits outside the tree and
// trades places with the folder in one step (or, where the file system
// cannot exchange two names, in two renames through a third name).
class FolderSwapper {
public:
    // The thread starts in the body, after the paths, the flag and the counter are initialised,
    // because it uses them through this at once.
    FolderSwapper(fs::path folder, fs::path parkedLink) : folder_(std::move(folder)), link_(std::move(parkedLink)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                swap();
                // Counts attempts: swap() does not report whether its renames worked.
                ++swaps_;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~FolderSwapper() {
        // The thread must be stopped and joined before the count is looked at, so that the last
        // swap runs alone. After 3 swaps the link stands in the tree and a fourth puts the folder
        // back; after 4 nothing is left to do.
        stop_ = true;
        thread_.join();
        if (swaps_ % 2 != 0) swap();  // the folder back in the tree
    }
    int swaps() const { return swaps_; }

private:
    void swap() {
        // The exchange leaves no moment at which either name is missing. Any failure, not just a
        // missing feature, goes on to the three renames, between which the folder's name is
        // briefly absent; their results are ignored because the folder may already have been
        // removed.
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) return;
        const fs::path aside = link_.string() + ".aside";
        ::rename(folder_.c_str(), aside.c_str());
        ::rename(link_.c_str(), folder_.c_str());
        ::rename(aside.c_str(), link_.c_str());
    }

    // These are two fixed places, not two fixed things: after an odd number of swaps the link is
    // at folder_ and the folder at link_.
    fs::path folder_, link_;
    // Atomic because the owner and the swapping thread both use the flag and the counter while the
    // thread runs.
    std::atomic<bool> stop_ = false;
    std::atomic<int> swaps_ = 0;
    std::thread thread_;
};

// Gives each test its own root_, so tests can use the same names without meeting each other's
// files.
class FileManagerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer; afterwards
        // pattern holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "nvk-fm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // Uses removeItem because tests leave folders of mode 0555 behind. It gives the owner full
    // access to such folders before emptying them, which a plain recursive delete by an ordinary
    // user would not.
    void TearDown() override { manager_.removeItem(root_); }

    // A small bundle: an executable, a read-only plist, a relative link
    // and a link that points out of the bundle; read-only directories.
    fs::path makeBundle(const fs::path& at, const std::string& marker) {
        // The entries are made first and the two folders turned read-only last, since an ordinary
        // user cannot create anything in a folder of mode 0555. The top folder stays writable, so
        // a test can still add to it. The marker becomes the text of Info.plist, by which tests
        // tell an old bundle from a new one.
        fs::create_directories(at / "Contents" / "MacOS");
        write(at / "Contents" / "Info.plist", marker, 0444);
        write(at / "Contents" / "MacOS" / "demo", "#!/bin/sh\n", 0755);
        fs::create_symlink("demo", at / "Contents" / "MacOS" / "current");
        // The tests compare the text of this link, so it does not matter whether its target
        // exists.
        fs::create_symlink("/etc/hostname", at / "Contents" / "outside");
        ::chmod((at / "Contents" / "MacOS").c_str(), 0555);
        ::chmod((at / "Contents").c_str(), 0555);
        return at;
    }

    fs::path root_;
    FileManager manager_;
};

TEST(CocoaErrorTests, ErrnoTable) {
    struct Row {
        int errnoValue;
        std::int64_t reading;
        std::int64_t writing;
    };
    // Each row gives an errno, its code when reading and its code when writing. ENOENT is 260 for
    // a reading operation but 4 for a writing one, while EEXIST is 516 for both.
    const Row rows[] = {
        {ENOENT, 260, 4},   {ENOTDIR, 260, 4},  {EACCES, 257, 513}, {EPERM, 257, 513},
        {EROFS, 257, 513},  {EEXIST, 516, 516}, {ENOTEMPTY, 516, 516}, {ENOSPC, 256, 640},
        {EDQUOT, 256, 640}, {ENAMETOOLONG, 258, 514}, {EIO, 256, 512},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cocoaErrorCode(row.errnoValue, FileOperation::reading), row.reading) << row.errnoValue;
        EXPECT_EQ(cocoaErrorCode(row.errnoValue, FileOperation::writing), row.writing) << row.errnoValue;
    }
    const Error error = fileError(EACCES, FileOperation::writing, "/Applications/Kavel.app");
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), 513);
    EXPECT_EQ(error.userInfo().at("NSFilePath"), "/Applications/Kavel.app");
    // The Cocoa code alone loses detail, as EACCES and EPERM both become 513 here; the underlying
    // error keeps the errno itself. ASSERT stops the test before an absent underlying error is
    // dereferenced.
    ASSERT_TRUE(error.underlying());
    EXPECT_EQ(error.underlying()->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error.underlying()->code(), EACCES);
}

TEST_F(FileManagerTests, StandardDirectoriesFollowTheConfiguredRoots) {
    // The three roots are, in order, the one for the local domain, the user's home and the
    // temporary folder. None of them exists yet.
    FileManager manager(FileManager::Configuration{root_ / "system", root_ / "home", root_ / "tmp"});
    using D = FileManager::SearchPathDirectory;
    using M = FileManager::SearchPathDomainMask;

    const URL local = manager.url(D::applicationDirectory, M::localDomainMask);
    EXPECT_EQ(local.path(), (root_ / "system" / "Applications").string());
    EXPECT_TRUE(local.hasDirectoryPath());
    EXPECT_FALSE(fs::exists(root_ / "system")) << "created without create";

    // The last argument asks for creation, which has to include the missing parent: root_/system
    // is not there either.
    EXPECT_EQ(manager.url(D::applicationDirectory, M::localDomainMask, std::nullopt, true).path(),
              (root_ / "system" / "Applications").string());
    EXPECT_TRUE(fs::is_directory(root_ / "system" / "Applications"));
    // This also brings root_/home into being, which the file written at .cache near the end of the
    // test needs as its parent.
    EXPECT_EQ(manager.url(D::applicationDirectory, M::userDomainMask, std::nullopt, true).path(),
              (root_ / "home" / "Applications").string());
    EXPECT_TRUE(fs::is_directory(root_ / "home" / "Applications"));
    EXPECT_EQ(manager.url(D::cachesDirectory, M::userDomainMask).path(), (root_ / "home" / ".cache").string());
    EXPECT_EQ(manager.temporaryDirectory().path(), (root_ / "tmp").string());
    EXPECT_EQ(manager.homeDirectoryForCurrentUser(), root_ / "home");

    // The platform's own: $TMPDIR when it names a folder that takes files,
    // else /tmp (a missing folder, a file, a relative path).
    const char* saved = std::getenv("TMPDIR");
    // The text is copied because a later setenv may invalidate what getenv returned. After that,
    // the pointer serves only to tell whether the variable was set.
    const std::string before = saved ? saved : "";
    write(root_ / "a-file", "");
    fs::create_directories(root_ / "tmp");
    const std::pair<std::string, fs::path> cases[] = {
        {(root_ / "tmp").string(), root_ / "tmp"},
        {(root_ / "missing").string(), "/tmp"},
        {(root_ / "a-file").string(), "/tmp"},
        {"relative", "/tmp"},
        {"", "/tmp"},
    };
    for (const auto& [value, expected] : cases) {
        ::setenv("TMPDIR", value.c_str(), 1);
        // The variable is looked up anew for each case, both by the static function and by a
        // manager constructed after the change.
        EXPECT_EQ(FileManager::systemTemporaryDirectory(), expected) << value;
        EXPECT_EQ(FileManager().temporaryDirectory().path(), expected.string()) << value;
    }
    // An empty value and no value are different states, so the pointer decides between them: a
    // variable that was set but empty is set to empty again.
    saved ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR");

    // The local domain has no caches folder, which is reported with the same code as a missing
    // file in a writing operation.
    EXPECT_EQ(errorOf([&] { manager.url(D::cachesDirectory, M::localDomainMask); }).code(), 4);

    // A file where the folder should be cannot become the folder.
    write(root_ / "home" / ".cache", "");
    EXPECT_EQ(errorOf([&] { manager.url(D::cachesDirectory, M::userDomainMask, std::nullopt, true); }).code(), 516);
}

TEST_F(FileManagerTests, ApplicationsFolderWithoutWritePermissionIs513) {
    // Root may write into a folder of mode 0555, so no call below would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    fs::create_directory(root_ / "locked");
    ::chmod((root_ / "locked").c_str(), 0555);
    // With the locked folder as system root, the call has to create Applications inside it, and
    // that is what is refused.
    FileManager manager(FileManager::Configuration{root_ / "locked", root_ / "home", std::nullopt});
    const Error error = errorOf([&] {
        manager.url(FileManager::SearchPathDirectory::applicationDirectory,
                    FileManager::SearchPathDomainMask::localDomainMask, std::nullopt, true);
    });
    EXPECT_EQ(error.domain(), kCocoaErrorDomain);
    EXPECT_EQ(error.code(), 513);
    write(root_ / "file", "x");
    EXPECT_EQ(errorOf([&] { manager_.copyItem(root_ / "file", root_ / "locked" / "x"); }).code(), 513);
    // This fails earlier than the plain copy: makeHiddenSibling cannot create its folder beside
    // the destination, so the copying never starts.
    EXPECT_EQ(errorOf([&] { manager_.copyItemReplacing(root_ / "file", root_ / "locked" / "x"); }).code(), 513);
    ::chmod((root_ / "locked").c_str(), 0755);
}

TEST_F(FileManagerTests, QueriesAndListing) {
    // A space, a two-byte character and a percent sign all have to survive the way into a URL and
    // back to a path. The percent sign would be lost or misread if the path were decoded once too
    // often.
    const fs::path odd = root_ / "Read Me \xC3\xBC 100%.txt";
    write(odd, "x");
    fs::create_directory(root_ / "Browser.app");
    fs::create_symlink("/nonexistent/target", root_ / "dangling");

    EXPECT_TRUE(manager_.fileExists(odd));
    EXPECT_TRUE(manager_.fileExists(URL::fileURL(odd.string())));
    // Starts as true so that the false expected next can only come from the call.
    bool isDirectory = true;
    EXPECT_TRUE(manager_.fileExists(odd, isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(manager_.fileExists(root_ / "Browser.app", isDirectory));
    EXPECT_TRUE(isDirectory);
    // Existence is judged by the link's target, so a dangling link counts as absent here although
    // the listing below includes it.
    EXPECT_FALSE(manager_.fileExists(root_ / "dangling"));
    EXPECT_TRUE(manager_.isWritableFile(root_));
    EXPECT_FALSE(manager_.isWritableFile(root_ / "missing"));

    EXPECT_EQ(names(root_), (std::set<std::string>{odd.filename().string(), "Browser.app", "dangling"}));
    const auto urls = manager_.contentsOfDirectory(URL::fileURL(root_.string(), true));
    std::set<std::string> paths;
    for (const auto& url : urls) paths.insert(url.path());
    EXPECT_TRUE(paths.count(odd.string()));

    EXPECT_EQ(errorOf([&] { manager_.contentsOfDirectory(root_ / "missing"); }).code(), 260);
    EXPECT_EQ(errorOf([&] { manager_.contentsOfDirectory(odd); }).code(), 260);  // not a directory
}

TEST_F(FileManagerTests, ListingIsSortedByName) {
    // Made neither in sorted order nor in its reverse.
    const std::vector<std::string> made = {"m.app", "Zeta", "a.app", "z.app", "B.app", "b", ".hidden", "a.app2",
                                           "\xC3\xA9t\xC3\xA9", "A", "k", "0"};
    for (const auto& name : made) write(root_ / name, name);
    // Sorting strings compares bytes: .hidden comes first, then 0, then capitals before small
    // letters, so Zeta precedes a.app. A name precedes a longer one that begins with it, as a.app
    // does a.app2, and the accented name, whose first byte is 0xC3, comes last.
    std::vector<std::string> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(manager_.contentsOfDirectory(root_), sorted);
    const auto urls = manager_.contentsOfDirectory(URL::fileURL(root_.string(), true));
    ASSERT_EQ(urls.size(), sorted.size());
    for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(urls[i].lastPathComponent(), sorted[i]);
}

TEST_F(FileManagerTests, CreateDirectory) {
    manager_.createDirectory(root_ / "a" / "b" / "c", true);
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
    manager_.createDirectory(root_ / "a" / "b" / "c", true);  // already there: fine
    // Without the flag for intermediate folders the call is strict both ways: an existing folder
    // is an error, and so is a missing parent on the next line.
    EXPECT_EQ(errorOf([&] { manager_.createDirectory(root_ / "a", false); }).code(), 516);
    EXPECT_EQ(errorOf([&] { manager_.createDirectory(root_ / "x" / "y", false); }).code(), 4);
    manager_.createDirectory(root_ / "private", false, fs::perms::owner_all);
    EXPECT_EQ(modeOf(root_ / "private") & 07777, 0700u);
}

TEST_F(FileManagerTests, CopyKeepsLinksModesAndTimes) {
    const fs::path bundle = makeBundle(root_ / "Demo.app", "one");
    ::chmod((bundle / "Contents" / "MacOS" / "demo").c_str(), 04755);  // set-user-ID is not copied
    // The first entry is the access time, the second the modification time. Both lie in the past,
    // so a matching time on the copy must have been carried over and cannot be the moment of
    // copying.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ::utimensat(AT_FDCWD, (bundle / "Contents" / "Info.plist").c_str(), times, 0);

    manager_.copyItem(bundle, root_ / "Copy.app");
    const fs::path copy = root_ / "Copy.app";
    EXPECT_EQ(read(copy / "Contents" / "Info.plist"), "one");
    EXPECT_EQ(modeOf(copy / "Contents" / "Info.plist") & 07777, 0444u);
    EXPECT_EQ(modeOf(copy / "Contents" / "MacOS" / "demo") & 07777, 0755u);
    // An ordinary user cannot fill a folder of mode 0555, so the copy can take on this mode only
    // after its entries are in place.
    EXPECT_EQ(modeOf(copy / "Contents" / "MacOS") & 07777, 0555u);
    EXPECT_EQ(modeOf(copy / "Contents") & 07777, 0555u);
    ASSERT_TRUE(S_ISLNK(modeOf(copy / "Contents" / "MacOS" / "current")));
    EXPECT_EQ(manager_.destinationOfSymbolicLink(copy / "Contents" / "MacOS" / "current"), "demo");
    ASSERT_TRUE(S_ISLNK(modeOf(copy / "Contents" / "outside")));
    EXPECT_EQ(manager_.destinationOfSymbolicLink(copy / "Contents" / "outside"), "/etc/hostname");
    struct stat st {};
    ::stat((copy / "Contents" / "Info.plist").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    // A single link is copied as the link, not as what it points to.
    manager_.copyItem(bundle / "Contents" / "outside", root_ / "link-copy");
    EXPECT_TRUE(S_ISLNK(modeOf(root_ / "link-copy")));
}

TEST_F(FileManagerTests, CopyFailures) {
    const fs::path bundle = makeBundle(root_ / "Demo.app", "one");
    fs::create_directory(root_ / "Existing.app");

    // An existing destination is refused even when it is an empty folder; nothing is merged into
    // it.
    EXPECT_EQ(errorOf([&] { manager_.copyItem(bundle, root_ / "Existing.app"); }).code(), 516);
    // The code tells which side was at fault: a missing source is a reading error, 260, while a
    // missing parent of the destination on the next line is a writing error, 4.
    EXPECT_EQ(errorOf([&] { manager_.copyItem(root_ / "missing", root_ / "new"); }).code(), 260);
    EXPECT_EQ(errorOf([&] { manager_.copyItem(bundle, root_ / "no" / "parent"); }).code(), 4);
    // Contents is read-only, so trying to create the copy there would give an ordinary user 513.
    // The 512 shows that a destination inside the source is refused before that.
    const Error intoItself = errorOf([&] { manager_.copyItem(bundle, bundle / "Contents" / "Nested.app"); });
    EXPECT_EQ(intoItself.code(), 512);

    // A failure deep in the tree removes everything the copy made.
    fs::create_directories(root_ / "Bad.app" / "Contents" / "Deep");
    write(root_ / "Bad.app" / "Contents" / "a.txt", "a");
    // A pipe is neither a file, a folder nor a link, so the copy has to give up when it meets one,
    // with a reading error.
    ASSERT_EQ(::mkfifo((root_ / "Bad.app" / "Contents" / "Deep" / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(errorOf([&] { manager_.copyItem(root_ / "Bad.app", root_ / "Partial.app"); }).code(), 256);
    // symlink_status does not follow links, so even a leftover dangling link would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Partial.app")));
}

// A 1 GiB file that is nearly all holes (as the disk-image tool extracts
// runs of zeros) is copied as the same small file: its data runs at their
// places, the holes read as zeros, and a trailing hole kept in the length.
// The copy onto another file system (/dev/shm) goes by reading and writing,
// since the kernel does not copy between two file systems of different
// kinds.
TEST_F(FileManagerTests, CopyKeepsHoles) {
    constexpr off_t kSize = off_t{1} << 30;
    struct Run {
        off_t offset;
        std::size_t length;
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
    };
    // The runs start at odd offsets so that they do not line up with file system blocks. In the
    // first case the last run starts 4113 bytes before the end and is 4113 long, so it ends
    // exactly at kSize. In the second it starts 1 MiB before the end and covers 4096 bytes,
    // leaving a trailing hole of 1044480.
    const Case cases[] = {
        {"ends-in-data", {{0, 5000}, {kSize / 2 - 3, 70000}, {kSize - 4096 - 17, 4096 + 17}}},
        {"ends-in-hole", {{0, 100}, {kSize / 3 + 1, 200000}, {kSize - (off_t{1} << 20), 4096}}},
    };
    // Byte i is the letter numbered (offset + 7 * i) % 26, so a run at offset 0 begins a, h, o, v,
    // c. No byte is zero, so data cannot be mistaken for a hole, and data put at a wrong place
    // shows up as wrong letters.
    auto bytesOf = [](const Run& run) {
        std::string bytes(run.length, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>('a' + (static_cast<std::size_t>(run.offset) + i * 7) % 26);
        }
        return bytes;
    };
    // Returns just the bytes that pread delivered, so the result is shorter at the end of the file
    // and empty on failure.
    auto readAt = [](int fd, off_t offset, std::size_t length) {
        std::string bytes(length, '\x7f');
        const ssize_t n = ::pread(fd, bytes.data(), length, offset);
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return bytes;
    };
    auto allocated = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // st_blocks counts units of 512 bytes whatever the block size of the file system is.
        return static_cast<off_t>(st.st_blocks) * 512;
    };
    // The runs of a case add up to 79113 or 204196 bytes. 16 MiB leaves ample room for rounding to
    // blocks and is still far below the 1 GiB that a file without holes would take.
    constexpr off_t kSmall = off_t{16} << 20;

    struct stat shm {}, tmp {};
    // Different device numbers mean different file systems. Where there is no second writable one,
    // only the copy within the test folder is checked.
    const bool otherFileSystem = ::stat("/dev/shm", &shm) == 0 && ::stat(root_.c_str(), &tmp) == 0 &&
                                 shm.st_dev != tmp.st_dev && manager_.isWritableFile("/dev/shm");
    // Copies outside the test folder, removed however the test ends.
    struct Outside {
        std::vector<fs::path> paths;
        ~Outside() {
            for (const fs::path& path : paths) ::unlink(path.c_str());
        }
    } outside;
    for (const Case& c : cases) {
        const fs::path source = root_ / c.name;
        {
            const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Setting the length without writing makes the whole file one hole, into which the
            // runs are then written.
            ASSERT_EQ(::ftruncate(fd, kSize), 0);
            for (const Run& run : c.runs) {
                const std::string bytes = bytesOf(run);
                ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), run.offset), static_cast<ssize_t>(bytes.size()));
            }
            ::close(fd);
        }
        // Without holes in the source there is nothing to keep, and the size check on the copy
        // could not hold.
        if (allocated(source) >= kSmall) GTEST_SKIP() << "the test folder's file system makes no holes";

        std::vector<fs::path> copies = {root_ / (std::string(c.name) + ".copy")};
        if (otherFileSystem) {
            copies.push_back(fs::path("/dev/shm") /
                             ("nvk-sparse-" + std::to_string(::getpid()) + "-" + c.name));
            // Recorded before the copy is made, so a failing copy or check is covered as well;
            // removing a path that was never created does no harm.
            outside.paths.push_back(copies.back());
        }
        for (const fs::path& copy : copies) {
            SCOPED_TRACE(copy.string());
            manager_.copyItem(source, copy);
            EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(kSize));
            // Taken with the full length checked above, this shows that the copy has holes and was
            // not simply cut short.
            EXPECT_LT(allocated(copy), kSmall);
            const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            for (const Run& run : c.runs) {
                EXPECT_EQ(readAt(fd, run.offset, run.length), bytesOf(run)) << run.offset;
                // The holes on either side of the run.
                if (run.offset >= 64) {
                    EXPECT_EQ(readAt(fd, run.offset - 64, 64), std::string(64, '\0'));
                }
                const off_t after = run.offset + static_cast<off_t>(run.length);
                // A run that ends at kSize has no hole after it. For the run of 5000 bytes at
                // offset 0, the bytes from 5000 to 5063 must be zero.
                if (after < kSize) {
                    EXPECT_EQ(readAt(fd, after, 64), std::string(64, '\0')) << after;
                }
            }
            // A quarter of the way in lies inside a hole in both cases.
            EXPECT_EQ(readAt(fd, kSize / 4, 4096), std::string(4096, '\0'));
            // Asking for 16 bytes at the last position must give exactly one: the file ends at
            // kSize, also when it ends in a hole.
            EXPECT_EQ(readAt(fd, kSize - 1, 16).size(), 1u);
            EXPECT_EQ(modeOf(copy) & 07777, 0644u);
            ::close(fd);
        }
    }
}

// A folder of the tree swapped for a link to a folder outside it, and
// back, while the tree is copied or removed: a copy fails or holds the
// tree's own files (the link at most as a link), never a file from the
// link's target; a removal never removes one.
TEST_F(FileManagerTests, TreeWalksNeverFollowAFolderSwappedForALink) {
    // outside has the same names as tree/sub, down to deeper and f0 to f7. A walk that followed
    // the link would therefore find all it expects there, and just the text would give it away.
    const fs::path tree = root_ / "tree", outside = root_ / "outside", park = root_ / "park";
    for (const auto& folder : {tree / "a", tree / "sub" / "deeper", outside / "deeper", park}) {
        fs::create_directories(folder);
    }
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i);
        for (const auto& at : {tree / "a", tree / "sub", tree / "sub" / "deeper"}) write(at / name, "inside");
        for (const auto& at : {outside, outside / "deeper"}) write(at / name, "outside");
    }
    fs::create_symlink(outside, park / "link");

    int copied = 0, copiedAsLink = 0, failed = 0;
    {
        // The block ends the swapper before the second half of the test, which needs tree/sub to
        // be a folder again and to stay one while it is copied.
        const FolderSwapper swapper(tree / "sub", park / "link");
        for (int round = 0; round < 200; ++round) {
            const fs::path copy = root_ / ("copy" + std::to_string(round));
            try {
                manager_.copyItem(tree, copy);
            } catch (const Error&) {
                ++failed;
                EXPECT_FALSE(fs::exists(fs::symlink_status(copy))) << "a failed copy is removed";
                continue;
            }
            ++copied;
            if (fs::is_symlink(copy / "sub")) ++copiedAsLink;
            for (const auto& entry : fs::recursive_directory_iterator(copy)) {
                // is_regular_file looks through links, so links are sorted out first. The iterator
                // itself does not descend into linked folders.
                if (entry.is_symlink() || !entry.is_regular_file()) continue;
                ASSERT_EQ(read(entry.path()), "inside") << entry.path() << " came from outside the tree";
            }
            manager_.removeItem(copy);
        }
        // Without this, a thread that never got to run would make the rounds above pass without
        // testing anything.
        EXPECT_GT(swapper.swaps(), 0);
    }
    for (int round = 0; round < 50; ++round) {
        const fs::path doomed = root_ / ("doomed" + std::to_string(round));
        const fs::path link = park / ("link" + std::to_string(round));
        manager_.copyItem(tree, doomed);
        fs::create_symlink(outside, link);
        // Each round gets its own tree and its own link, since the removal may have taken either
        // away. The link waits in park, outside the tree being removed.
        const FolderSwapper swapper(doomed / "sub", link);
        try {
            manager_.removeItem(doomed);
        } catch (const Error&) {
            // The swapper may put the folder back after the walk passed it.
        }
    }
    // This is the actual check on the removals: whether a round succeeded or threw, the files
    // behind the link must all be there unchanged.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i);
        for (const auto& at : {outside, outside / "deeper"}) EXPECT_EQ(read(at / name), "outside") << at / name;
    }
    // How the rounds split up depends on timing, so the counts are printed and not checked.
    std::printf("%d copies (%d with the link as a link), %d failed\n", copied, copiedAsLink, failed);
}

TEST_F(FileManagerTests, RemoveItem) {
    const fs::path bundle = makeBundle(root_ / "Demo.app", "one");
    write(root_ / "target.txt", "kept");
    fs::create_directory(root_ / "dir");
    fs::create_symlink(root_ / "target.txt", root_ / "dir" / "link");
    fs::create_symlink(root_ / "dir", root_ / "dirlink");

    manager_.removeItem(bundle);  // read-only folders inside
    EXPECT_FALSE(fs::exists(bundle));

    manager_.removeItem(root_ / "dirlink");  // the link, not the folder behind it
    EXPECT_TRUE(fs::exists(root_ / "dir" / "link"));
    // Removing the folder takes the link inside it along, but not target.txt, to which that link
    // points.
    manager_.removeItem(URL::fileURL((root_ / "dir").string(), true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dir")));
    EXPECT_EQ(read(root_ / "target.txt"), "kept");

    const Error missing = errorOf([&] { manager_.removeItem(root_ / "missing"); });
    EXPECT_EQ(missing.domain(), kCocoaErrorDomain);
    EXPECT_EQ(missing.code(), 4);
}

TEST_F(FileManagerTests, MoveItem) {
    write(root_ / "a", "a");
    write(root_ / "b", "b");
    // The move asks the kernel not to replace anything, so b keeps its text where a plain rename
    // would have overwritten it.
    EXPECT_EQ(errorOf([&] { manager_.moveItem(root_ / "a", root_ / "b"); }).code(), 516);
    EXPECT_EQ(read(root_ / "b"), "b");
    manager_.moveItem(root_ / "a", root_ / "c");
    EXPECT_EQ(read(root_ / "c"), "a");
    EXPECT_FALSE(fs::exists(root_ / "a"));
    EXPECT_EQ(errorOf([&] { manager_.moveItem(root_ / "a", root_ / "d"); }).code(), 4);
}

TEST_F(FileManagerTests, MoveAcrossFileSystemsCopiesThenRemoves) {
    const fs::path other = "/dev/shm";
    struct stat a {}, b {};
    // With equal device numbers a rename would succeed and the copying branch of moveItem would
    // not be reached.
    if (::stat(other.c_str(), &b) != 0 || ::stat(root_.c_str(), &a) != 0 || a.st_dev == b.st_dev ||
        !manager_.isWritableFile(other)) {
        GTEST_SKIP() << "no second writable file system";
    }
    const fs::path bundle = makeBundle(root_ / "Demo.app", "one");
    const fs::path destination = other / ("nvk-move-" + std::to_string(::getpid()) + ".app");
    // The rename fails with EXDEV, so moveItem copies the bundle and then removes the source,
    // read-only folders included.
    manager_.moveItem(bundle, destination);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(read(destination / "Contents" / "Info.plist"), "one");
    EXPECT_TRUE(S_ISLNK(modeOf(destination / "Contents" / "MacOS" / "current")));
    // The destination lies outside root_, where TearDown does not reach.
    manager_.removeItem(destination);
}

TEST_F(FileManagerTests, ReplaceItemAt) {
    makeBundle(root_ / "Old.app", "old");
    write(root_ / "Old.app" / "stale", "x");  // top folder is writable
    makeBundle(root_ / "New.app", "new");

    // After the exchange the old bundle sits under the name New.app; where exchanging is
    // unsupported, it sits in a hidden sibling instead. Without a backup name it is deleted from
    // there, and the listing below shows that neither place keeps anything.
    EXPECT_EQ(manager_.replaceItemAt(root_ / "Old.app", root_ / "New.app"), root_ / "Old.app");
    EXPECT_EQ(read(root_ / "Old.app" / "Contents" / "Info.plist"), "new");
    EXPECT_FALSE(fs::exists(root_ / "Old.app" / "stale"));
    EXPECT_EQ(names(root_), (std::set<std::string>{"Old.app"}));

    // A missing original: the new item moves in.
    write(root_ / "file", "v2");
    manager_.replaceItemAt(root_ / "absent", root_ / "file");
    EXPECT_EQ(read(root_ / "absent"), "v2");

    // The original kept under a backup name.
    write(root_ / "v3", "v3");
    // The old item is kept only when both a backup name and this option are given. The name is
    // taken relative to the original's own folder.
    manager_.replaceItemAt(root_ / "absent", root_ / "v3", std::string("absent.bak"),
                           FileManager::ItemReplacementOptions::withoutDeletingBackupItem);
    EXPECT_EQ(read(root_ / "absent"), "v3");
    EXPECT_EQ(read(root_ / "absent.bak"), "v2");

    // The new item is looked up before anything is moved, so the original is still in place
    // afterwards.
    EXPECT_EQ(errorOf([&] { manager_.replaceItemAt(root_ / "absent", root_ / "missing"); }).code(), 4);
    EXPECT_EQ(read(root_ / "absent"), "v3");
}

TEST_F(FileManagerTests, CopyItemReplacingSwapsInACompleteCopy) {
    fs::create_directory(root_ / "Applications");
    makeBundle(root_ / "Applications" / "Demo.app", "old");
    makeBundle(root_ / "Volume" / "Demo.app", "new");
    ::chmod((root_ / "Volume").c_str(), 0555);

    const URL installed = manager_.copyItemReplacing(
        URL::fileURL((root_ / "Volume" / "Demo.app").string(), true),
        URL::fileURL((root_ / "Applications" / "Demo.app").string(), true));
    EXPECT_EQ(installed.path(), (root_ / "Applications" / "Demo.app").string());
    EXPECT_EQ(read(root_ / "Applications" / "Demo.app" / "Contents" / "Info.plist"), "new");
    // The exchange put the old bundle into the hidden sibling that had held the copy, so that
    // folder must have been removed with its contents.
    EXPECT_EQ(names(root_ / "Applications"), (std::set<std::string>{"Demo.app"}));

    // And into an empty folder.
    manager_.copyItemReplacing(root_ / "Volume" / "Demo.app", root_ / "Applications" / "Other.app");
    // With no old item the finished copy is moved out of its hidden sibling, and the sibling, now
    // empty, is removed.
    EXPECT_EQ(names(root_ / "Applications"), (std::set<std::string>{"Demo.app", "Other.app"}));
    ::chmod((root_ / "Volume").c_str(), 0755);
}

TEST_F(FileManagerTests, FailedCopyItemReplacingLeavesTheOldItemAndNoPartialCopy) {
    fs::create_directory(root_ / "Applications");
    makeBundle(root_ / "Applications" / "Demo.app", "old");
    makeBundle(root_ / "Volume" / "Demo.app", "new");
    ::chmod((root_ / "Volume" / "Demo.app" / "Contents").c_str(), 0755);
    // The pipe makes the copy fail partway. Contents had to be made writable again just above, or
    // an ordinary user could not create the pipe in it.
    ASSERT_EQ(::mkfifo((root_ / "Volume" / "Demo.app" / "Contents" / "zz-fifo").c_str(), 0644), 0);

    EXPECT_THROW(manager_.copyItemReplacing(root_ / "Volume" / "Demo.app", root_ / "Applications" / "Demo.app"),
                 Error);
    // The old bundle is untouched because replaceItemAt runs only after the copy is complete.
    EXPECT_EQ(read(root_ / "Applications" / "Demo.app" / "Contents" / "Info.plist"), "old");
    EXPECT_EQ(names(root_ / "Applications"), (std::set<std::string>{"Demo.app"}));

    // The hidden sibling is created before the missing source is noticed, so here too there is a
    // folder to clean up.
    EXPECT_THROW(manager_.copyItemReplacing(root_ / "Volume" / "Missing.app", root_ / "Applications" / "Demo.app"),
                 Error);
    EXPECT_EQ(names(root_ / "Applications"), (std::set<std::string>{"Demo.app"}));
}

// The hidden siblings' names stay within the file system's 255 bytes for
// every item name, their head is cut on a character boundary, and only
// names so made are recognised; the item keeps its whole name inside.
TEST_F(FileManagerTests, HiddenSiblingsHoldItemsOfAnyNameLength) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    // One single-byte letter in front puts the second byte of each accented character at an even
    // index. The loop stops at 251 bytes, which with .app makes 255. A cut at 100 would fall
    // before such a second byte, so headOf steps back to 99.
    std::string accented = "x";
    while (accented.size() < 251) accented += e;
    // The lengths sit around the limit of 100 bytes for the head: well below it, exactly 100, 101,
    // and twice the 255 bytes a name may have.
    const struct {
        std::string name;
        std::size_t headBytes;
    } cases[] = {
        {"Demo.app", 8},
        {std::string(96, 'k') + ".app", 100},
        {std::string(97, 'k') + ".app", 100},
        {std::string(252, 'k') + "app", 100},
        {accented + ".app", 99},  // byte 100 is inside an é
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        for (const char* suffix : {FileManager::kPartialItemSuffix, FileManager::kDisplacedItemSuffix}) {
            const std::string sibling = FileManager::hiddenSiblingName(c.name, suffix);
            // A full head gives 1 + 100 + 1 + 36 bytes plus the suffix, so 142 with .tmp. With the
            // head left uncut, a name of 255 bytes would come to 297.
            EXPECT_LE(sibling.size(), 255u);
            const auto head = FileManager::hiddenSiblingHead(sibling, suffix);
            ASSERT_TRUE(head);
            EXPECT_EQ(*head, c.name.substr(0, c.headBytes));
            EXPECT_TRUE(FileManager::isHiddenSiblingHeadOf(*head, c.name));
            EXPECT_FALSE(FileManager::isHiddenSiblingHeadOf(*head, "Other.app"));
            // Each call takes a new UUID. makeHiddenSibling relies on this when it tries again
            // after finding its name taken.
            EXPECT_NE(FileManager::hiddenSiblingName(c.name, suffix), sibling);
        }
        makeBundle(root_ / "Volume" / c.name, "new");
        fs::create_directories(root_ / "Applications");
        makeBundle(root_ / "Applications" / c.name, "old");
        manager_.copyItemReplacing(root_ / "Volume" / c.name, root_ / "Applications" / c.name);
        EXPECT_EQ(read(root_ / "Applications" / c.name / "Contents" / "Info.plist"), "new");
        EXPECT_EQ(names(root_ / "Applications"), (std::set<std::string>{c.name}));
        // Both folders go before the next case, whose listing must contain its own item and
        // nothing else.
        manager_.removeItem(root_ / "Applications");
        manager_.removeItem(root_ / "Volume");
    }
    const std::string uuid = "0F8E3C1A-7B2D-4E59-A6C4-1D2E3F405162";
    // These names each fail for their own reason: no leading dot, no UUID, another suffix, too
    // short, an empty head, lower-case digits in the UUID, a hyphen where the dot before the UUID
    // belongs, and a head of 101 bytes.
    for (const std::string& name : std::vector<std::string>{
             "Demo.app", ".Demo.app.tmp", "." + std::string("Demo.app.") + uuid + ".replaced",
          "..", "." + uuid + ".tmp", ".Demo.app.0f8e3c1a-7b2d-4e59-a6c4-1d2e3f405162.tmp",
          ".Demo.app-" + uuid + ".tmp", "." + std::string(101, 'k') + "." + uuid + ".tmp"}) {
        EXPECT_FALSE(FileManager::hiddenSiblingHead(name, FileManager::kPartialItemSuffix)) << name;
    }
    // The well-formed counterpart of the names above is accepted, and the dot inside its head does
    // not confuse the split, which is counted from the end.
    EXPECT_EQ(FileManager::hiddenSiblingHead(".Demo.app." + uuid + ".tmp", FileManager::kPartialItemSuffix),
              "Demo.app");
}

}  // namespace nvk::file_manager_tests

namespace file_manager_xdg_tests {

TEST(FileManagerXDGTests, UserFoldersFollowTheBaseDirectoryRules) {
    using nvk::FileManager;
    FileManager::Configuration configuration;
    configuration.homeDirectory = "/home/ann";
    // Constructed before the variables are changed, yet the checks below expect it to follow them,
    // so the environment must be read at each call and not kept from construction.
    const FileManager defaults(configuration);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // relative values are ignored
    EXPECT_EQ(defaults.dataHome(), "/home/ann/.local/share");
    EXPECT_EQ(defaults.cacheHome(), "/home/ann/.cache");
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
    const auto user = FileManager::SearchPathDomainMask::userDomainMask;
    // The support and library folders both map to the data folder, while caches have a variable of
    // their own.
    EXPECT_EQ(defaults.url(FileManager::SearchPathDirectory::applicationSupportDirectory, user).path(), "/xdg/data");
    EXPECT_EQ(defaults.url(FileManager::SearchPathDirectory::libraryDirectory, user).path(), "/xdg/data");
    EXPECT_EQ(defaults.url(FileManager::SearchPathDirectory::cachesDirectory, user).path(), "/xdg/cache");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    // A group identifier yields no container folder here, so callers must be ready for an empty
    // result.
    EXPECT_FALSE(defaults.containerURL("group.com.norvik"));
}

}  // namespace file_manager_xdg_tests
