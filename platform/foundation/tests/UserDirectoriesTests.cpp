// The temporary-folder rule and the settings store's folder, whatever the
// environment: nothing at start-up may fail for it.
#include "nvk/UserDefaults.h"
#include "nvk/UserDirectories.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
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
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

// What cannot take a new file is passed over for /tmp, never thrown.
TEST_F(UserDirectoriesTests, TemporaryDirectoryPassesOverWhatCannotHoldAFile) {
    const Environment tmpdir("TMPDIR");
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
        {(root / "link-to-folder").string(), root / "link-to-folder"},
    };
    for (const auto& c : cases) {
        tmpdir.set(c.value);
        EXPECT_EQ(systemTemporaryDirectory(), c.expected) << c.value.value_or("(unset)");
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

TEST_F(UserDirectoriesTests, SettingsStartWhateverTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case starts a process: two that take every branch (a missing or
    // file TMPDIR is passed over as the link is, as the table above shows).
    // An unusable TMPDIR means /tmp, where the unprivileged run's fallback
    // folder is made (and removed again).
    EXPECT_EXIT(std::exit(settingsStartIn((root / "link-to-file").string(), false)), ::testing::ExitedWithCode(0), "");
    fs::create_directory(root / "squatted");
    EXPECT_EXIT(std::exit(settingsStartIn((root / "squatted").string(), true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace user_directories_tests
