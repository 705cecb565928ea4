// The temporary-folder rule and the settings store's folder, whatever the
// environment: nothing at start-up may fail for it.
#include "nvk/PropertyList.h"
#include "nvk/UserDefaults.h"
#include "nvk/UserDirectories.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/acl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace user_directories_tests {

using namespace nvk;
namespace fs = std::filesystem;

class Environment {
public:
    explicit Environment(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~Environment() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }
    void set(const std::optional<std::string>& value) const {
        value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class UserDirectoriesTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the one rule itself: the run's own TMPDIR, if usable.
        std::string pattern = (systemTemporaryDirectory() / "nvk-user-directories-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::ofstream(root / "file") << "x";
        fs::create_directory(root / "folder");
        fs::create_symlink(root / "file", root / "link-to-file");
        fs::create_symlink(root / "folder", root / "link-to-folder");
    }
    void TearDown() override { removeRoot(); }
    // Also for a death test's child, which runs the fixture's SetUp but
    // never its TearDown.
    void removeRoot() const {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

// What cannot take a new file, and a folder whose entries another user
// could rename (shared without the sticky bit, or inside such a folder), is
// passed over for /tmp, never thrown. A link is resolved: the folder is
// used by its own path, which nobody else can change.
TEST_F(UserDirectoriesTests, TemporaryDirectoryPassesOverWhatCannotHoldAFileOrIsShared) {
    const Environment tmpdir("TMPDIR");
    const auto folderWithMode = [this](const std::string& name, fs::perms mode) {
        fs::create_directories(root / name);
        fs::permissions(root / name, mode);
        return (root / name).string();
    };
    using fs::perms;
    const struct {
        std::optional<std::string> value;
        fs::path expected;
    } cases[] = {
        {std::nullopt, "/tmp"},
        {(root / "missing").string(), "/tmp"},
        {(root / "file").string(), "/tmp"},
        {(root / "link-to-file").string(), "/tmp"},
        {"relative", "/tmp"},
        {"", "/tmp"},
        {(root / "folder").string(), root / "folder"},
        {(root / "link-to-folder").string(), root / "folder"},
        {folderWithMode("shared", perms::all), "/tmp"},
        {folderWithMode("sticky-shared", perms::all | perms::sticky_bit), root / "sticky-shared"},
        {folderWithMode("open/inner", perms::owner_all), "/tmp"},
        {folderWithMode("sticky-open/inner", perms::owner_all), root / "sticky-open" / "inner"},
    };
    // Made after the inner folders, so that those could be.
    fs::permissions(root / "open", perms::all);
    fs::permissions(root / "sticky-open", perms::all | perms::sticky_bit);
    for (const auto& c : cases) {
        tmpdir.set(c.value);
        EXPECT_EQ(systemTemporaryDirectory(), c.expected) << c.value.value_or("(unset)");
    }
    if (::geteuid() != 0) return;
    // Another user's folder, however sticky: its owner may rename what is in
    // it. A folder its group may write: only where that group is its owner's
    // private one (root's, which lists nobody) is nobody else in it.
    const group* rootGroup = ::getgrgid(0);
    ASSERT_TRUE(rootGroup);
    const bool rootGroupIsPrivate = !rootGroup->gr_mem || !rootGroup->gr_mem[0];
    const struct {
        std::string folder;
        uid_t owner;
        gid_t group;
        bool used;
    } owned[] = {
        {folderWithMode("theirs", perms::all | perms::sticky_bit), 65534, 65534, false},
        {folderWithMode("group-shared", perms::owner_all | perms::group_all), 0, 65534, false},
        {folderWithMode("own-group", perms::owner_all | perms::group_all), 0, 0, rootGroupIsPrivate},
    };
    for (const auto& c : owned) {
        ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.group), 0);
        tmpdir.set(c.folder);
        EXPECT_EQ(systemTemporaryDirectory(), c.used ? fs::path(c.folder) : fs::path("/tmp")) << c.folder;
    }
}

TEST_F(UserDirectoriesTests, PrivateTemporaryFolderIsThisUsersAloneOrNone) {
    const Environment tmpdir("TMPDIR");
    tmpdir.set((root / "folder").string());
    const std::string name = "nvk-test-private-" + std::to_string(::geteuid());
    const auto made = privateTemporaryFolder("nvk-test-private-");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, root / "folder" / name);
    struct stat st {};
    ASSERT_EQ(::lstat(made->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(privateTemporaryFolder("nvk-test-private-"), made);

    // The name taken first by what is not such a folder: refused, left as
    // it is.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> squatted = {
        {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }},
        {"a link to a folder", [this](const fs::path& at) { fs::create_symlink(root / "folder", at); }},
        {"a folder others can enter", [](const fs::path& at) { ::mkdir(at.c_str(), 0755); ::chmod(at.c_str(), 0755); }},
        {"another user's folder",
         [](const fs::path& at) {
             ::mkdir(at.c_str(), 0700);
             if (::chown(at.c_str(), 65534, 65534) != 0) std::ofstream(at / "not-chowned");
         }},
    };
    for (const auto& [label, squat] : squatted) {
        fs::remove_all(*made);
        squat(*made);
        if (label == "another user's folder" && fs::exists(*made / "not-chowned")) continue;  // not root
        EXPECT_FALSE(privateTemporaryFolder("nvk-test-private-")) << label;
        EXPECT_TRUE(fs::exists(fs::symlink_status(*made))) << label;
    }
    fs::remove_all(*made);
}

// The settings store's folder is chosen once per process: each case runs
// in a fresh one. HOME, XDG_CONFIG_HOME unset and TMPDIR unusable (a
// service, `env -i`): the home the user database names, and where it has
// none (system users), a folder of this user's alone in the temporary
// directory; where even that name is taken, settings live in memory and
// this is reported. Never an abort.
int settingsStartIn(const std::optional<std::string>& tmpdir, bool squat) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    tmpdir ? ::setenv("TMPDIR", tmpdir->c_str(), 1) : ::unsetenv("TMPDIR");
    std::vector<std::string> reports;
    UserDefaults::setDiagnosticHandler([&reports](const std::string& message) { reports.push_back(message); });
    const fs::path fallback = systemTemporaryDirectory() / ("nvk-user-defaults-" + std::to_string(::geteuid()));
    if (squat) std::ofstream(fallback) << "taken";
    const auto directory = UserDefaults::storageDirectory();
    const auto home = userDatabaseHomeDirectory();
    struct stat st {};
    if (home && ::stat(home->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Not written to: the home is the user's own.
        return directory == *home / ".config" ? 0 : 10;
    }
    const auto suite = UserDefaults::suite(std::string("nvk.tests.start-up"));
    if (!suite) return 11;
    suite->set(PropertyList("kept"), "k");
    suite->synchronize();
    if (suite->object("k") != PropertyList("kept")) return 12;
    if (squat) {
        if (directory || suite->file() || reports.empty()) return 13;
        return reports.front().find("in memory") != std::string::npos ? 0 : 14;
    }
    const bool saved = directory == fallback && fs::is_regular_file(fallback / "nvk.tests.start-up.plist");
    const bool private_ = ::lstat(fallback.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700;
    // Perhaps in the shared /tmp: what this case made goes.
    std::error_code ec;
    fs::remove(fallback / "nvk.tests.start-up.plist", ec);
    fs::remove(fallback, ec);
    return saved ? (private_ ? 0 : 16) : 15;
}

// A shared TMPDIR without the sticky bit, and a neighbour (uid 4242) who,
// once this user's settings have started, moves aside whatever is at the
// name of this user's settings folder there and puts a link to a folder of
// theirs holding a settings file in its place. This user has no home
// ("nobody"), and /tmp is a private one, sticky (settings go there, out of
// the neighbour's reach) or not (the neighbour does the same there;
// settings stay in memory and this is reported). The neighbour's value is
// never read and nothing is written through the link. 0 when all holds.
int settingsBesideANeighbour(bool stickyTmp) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 20;
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, stickyTmp ? "mode=1777" : "mode=0777") != 0) return 21;
    constexpr uid_t kNeighbour = 4242;
    constexpr uid_t kUser = 65534;
    const auto becomeUser = [](uid_t id) {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
    };
    const fs::path shared = "/tmp/shared";
    const fs::path theirs = "/tmp/theirs";
    const std::string suiteName = "nvk.tests.neighbour";
    const std::string folderName = "nvk-user-defaults-" + std::to_string(kUser);
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::all);
    const std::string planted =
        PropertyList(PropertyList::Dictionary{{"planted", PropertyList("theirs")}}).binaryData();
    std::ofstream(theirs / (suiteName + ".plist"), std::ios::binary) << planted;
    if (::chown(theirs.c_str(), kNeighbour, kNeighbour) != 0 ||
        ::chown((theirs / (suiteName + ".plist")).c_str(), kNeighbour, kNeighbour) != 0) {
        return 22;
    }
    std::vector<fs::path> links{shared / folderName};
    if (!stickyTmp) links.push_back(fs::path("/tmp") / folderName);

    int go[2];
    if (::pipe(go) != 0) return 23;
    const pid_t neighbour = ::fork();
    if (neighbour < 0) return 23;
    if (neighbour == 0) {
        ::close(go[1]);
        char c = 0;
        if (!becomeUser(kNeighbour) || ::read(go[0], &c, 1) != 1) ::_exit(1);
        for (const auto& link : links) {
            ::rename(link.c_str(), (link.parent_path() / "moved-aside").c_str());
            if (::symlink(theirs.c_str(), link.c_str()) != 0) ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(go[0]);
    if (!becomeUser(kUser)) return 24;
    // nobody's home, /nonexistent, is not there: the folder of last resort.
    if (const auto home = userDatabaseHomeDirectory(); home && fs::exists(*home)) return 24;
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("TMPDIR", shared.c_str(), 1);
    std::vector<std::string> reports;
    UserDefaults::setDiagnosticHandler([&reports](const std::string& message) { reports.push_back(message); });
    const auto directory = UserDefaults::storageDirectory();
    const auto suite = UserDefaults::suite(suiteName);
    if (!suite) return 25;

    int status = 0;
    if (::write(go[1], "x", 1) != 1 || ::waitpid(neighbour, &status, 0) != neighbour || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 26;
    }
    // A save re-reads the file it merges into.
    suite->set(PropertyList("mine"), "written");
    suite->synchronize();
    if (suite->object("written") != PropertyList("mine")) return 2;
    if (suite->object("planted")) return 1;
    std::vector<std::string> inTheirs;
    for (const auto& entry : fs::directory_iterator(theirs)) inTheirs.push_back(entry.path().filename().string());
    if (inTheirs != std::vector<std::string>{suiteName + ".plist"}) return 3;
    std::ifstream kept(theirs / (suiteName + ".plist"), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(kept), {}) != planted) return 4;
    if (stickyTmp) {
        const fs::path expected = fs::path("/tmp") / folderName;
        return directory == expected && fs::is_regular_file(expected / (suiteName + ".plist")) ? 0 : 6;
    }
    if (directory || suite->file()) return 7;
    return !reports.empty() && reports.front().find("in memory") != std::string::npos ? 0 : 8;
}

TEST_F(UserDirectoriesTests, SharedFolderWithoutStickyBitNeverHoldsSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private /tmp, another user's link and a user without a home need root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit: the child changed its user, and the leak check at exit cannot
    // follow its threads then.
    for (const bool stickyTmp : {true, false}) {
        EXPECT_EXIT((removeRoot(), ::_exit(settingsBesideANeighbour(stickyTmp))), ::testing::ExitedWithCode(0), "")
            << (stickyTmp ? "/tmp sticky" : "/tmp not sticky");
    }
}

// Throw-away accounts on a private copy of the user and group databases,
// in a private mount namespace with a private /tmp (sticky): "ann" (4300,
// her own group 4300, no home) keeps a folder her umask of 002 left
// group-writable, /tmp/above/kept; "bob" (4301) is her neighbour. As ann,
// with TMPDIR that folder: whether it is trusted, and where the
// temporary directory and the settings fallback go. 0 when all holds.
struct NeighbourCase {
    const char* label;
    const char* extraAccounts;  // passwd lines
    const char* annsGroup;      // her group's line
    const char* aboveACL;       // of /tmp/above (0755), none when empty
    const char* keptACL;        // of /tmp/above/kept (0775 or 0755)
    bool trusted;
};

int trustAmongNeighbours(const NeighbourCase& c) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 20;
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return 21;
    constexpr uid_t kAnn = 4300;
    const fs::path databases = "/tmp/databases";
    fs::create_directory(databases);
    std::ofstream(databases / "passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                        << "ann:x:4300:4300:ann:/nonexistent:/bin/sh\n"
                                        << "bob:x:4301:4301:bob:/nonexistent:/bin/sh\n"
                                        << c.extraAccounts;
    std::ofstream(databases / "group") << "root:x:0:\nbob:x:4301:\nstaff:x:4302:bob\n" << c.annsGroup << "\n";
    for (const char* name : {"passwd", "group"}) {
        const std::string from = (databases / name).string();
        const std::string to = std::string("/etc/") + name;
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return 22;
    }
    const fs::path above = "/tmp/above";
    const fs::path kept = above / "kept";
    fs::create_directories(kept);
    ::chmod(above.c_str(), 0755);
    ::chmod(kept.c_str(), std::string_view(c.keptACL).empty() ? 0775 : 0755);
    if (::chown(above.c_str(), kAnn, kAnn) != 0 || ::chown(kept.c_str(), kAnn, kAnn) != 0) return 23;
    for (const auto& [folder, text] : {std::pair{above, c.aboveACL}, std::pair{kept, c.keptACL}}) {
        if (std::string_view(text).empty()) continue;
        acl_t acl = ::acl_from_text(text);
        if (!acl) return 24;
        const int set = ::acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl);
        ::acl_free(acl);
        if (set != 0) return 25;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kAnn, kAnn, kAnn) != 0 || ::setresuid(kAnn, kAnn, kAnn) != 0) {
        return 26;
    }
    if (trustedFolder(kept).has_value() != c.trusted) return 1;
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("TMPDIR", kept.c_str(), 1);
    const fs::path temporary = c.trusted ? kept : fs::path("/tmp");
    if (systemTemporaryDirectory() != temporary) return 2;
    if (UserDefaults::storageDirectory() != temporary / ("nvk-user-defaults-" + std::to_string(kAnn))) return 3;
    return 0;
}

TEST_F(UserDirectoriesTests, AFolderANeighbourMayWriteIsNotTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "throw-away accounts, their folders and a private /tmp need root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NeighbourCase cases[] = {
        {"her own group, listing nobody", "", "ann:x:4300:", "", "", true},
        {"her group is another account's primary group", "carl:x:4302:4300::/nonexistent:/bin/sh\n", "ann:x:4300:",
         "", "", false},
        {"her group lists bob", "", "ann:x:4300:bob", "", "", false},
        {"a second entry of her group's id lists bob", "", "ann:x:4300:\nann-alias:x:4300:bob", "", "", false},
        {"a 0755 folder whose ACL grants bob write", "", "ann:x:4300:", "", "u::rwx,u:bob:rwx,g::r-x,m::rwx,o::r-x",
         false},
        {"a 0755 folder whose ACL grants a group write", "", "ann:x:4300:", "",
         "u::rwx,g::r-x,g:staff:rwx,m::rwx,o::r-x", false},
        {"a folder above whose ACL grants bob write", "", "ann:x:4300:", "u::rwx,u:bob:rwx,g::r-x,m::rwx,o::r-x", "",
         false},
        {"an ACL that lets bob only read", "", "ann:x:4300:", "", "u::rwx,u:bob:r-x,g::r-x,m::r-x,o::r-x", true},
    };
    // _exit: the child changed its user, and the leak check at exit cannot
    // follow its threads then.
    for (const auto& c : cases) {
        EXPECT_EXIT((removeRoot(), ::_exit(trustAmongNeighbours(c))), ::testing::ExitedWithCode(0), "") << c.label;
    }
}

TEST_F(UserDirectoriesTests, SettingsStartWhateverTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case starts a process: two that take every branch (a missing or
    // file TMPDIR is passed over as the link is, as the table above shows).
    // An unusable TMPDIR means /tmp, where the unprivileged run's fallback
    // folder is made (and removed again).
    const auto run = [this](const fs::path& tmpdir, bool squat) {
        const int status = settingsStartIn(tmpdir.string(), squat);
        removeRoot();
        std::exit(status);
    };
    EXPECT_EXIT(run(root / "link-to-file", false), ::testing::ExitedWithCode(0), "");
    fs::create_directory(root / "squatted");
    EXPECT_EXIT(run(root / "squatted", true), ::testing::ExitedWithCode(0), "");
}

}  // namespace user_directories_tests
