#include "nvk/FileWrapper.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nvk::file_wrapper_tests {

namespace fs = std::filesystem;

// The process's umask as the kernel reports it, without setting it.
std::optional<mode_t> currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return std::nullopt;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct ModeCase {
    const char* name;
    mode_t umask;
    std::optional<mode_t> existing;  // none: a new file
    mode_t expected;
};

TEST(FileWrapperTests, AReplacementKeepsTheDestinationsModeAndANewFileFollowsTheUmask) {
    if (!currentUmask()) GTEST_SKIP() << "no umask in /proc/self/status";
    const ModeCase cases[] = {
        {"new-027", 027, std::nullopt, 0640},
        {"new-077", 077, std::nullopt, 0600},
        {"new-002", 002, std::nullopt, 0664},
        {"private", 022, 0600, 0600},
        {"group-readable", 077, 0640, 0640},
        {"executable", 022, 0755, 0755},
        {"set-id-dropped", 022, 04755, 0755},
    };
    std::string pattern = (fs::temp_directory_path() / "nvk-fw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;

    // The writes run in a child, whose umask the cases set; it reports a
    // failed write or a umask that changed under it through its status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        for (const auto& c : cases) {
            const fs::path path = root / c.name;
            if (c.existing) {
                std::ofstream(path) << "old";
                ::chmod(path.c_str(), *c.existing);
            }
            ::umask(c.umask);
            try {
                FileWrapper::regularFile({'n', 'e', 'w'}).write(path);
            } catch (...) {
                status |= 1;
            }
            if (currentUmask() != c.umask) status |= 2;
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a write failed, 2: the umask changed";
    for (const auto& c : cases) {
        const fs::path path = root / c.name;
        EXPECT_EQ(permissionsOf(path), c.expected) << c.name;
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << c.name;
    }
    // Nothing but the written files is left beside them.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(root), fs::directory_iterator())),
              std::size(cases));
    fs::remove_all(root);
}

// The longest file name writes (the temporary beside it does not grow from
// it), and a link at the path stays a link: the private file it leads to
// gets the contents and keeps its mode.
TEST(FileWrapperTests, LongNamesAndLinksAreWrittenInPlace) {
    std::string pattern = (fs::temp_directory_path() / "nvk-fw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const fs::path longest = root / std::string(255, 'n');
    FileWrapper::regularFile({'o', 'n', 'e'}).write(longest);
    FileWrapper::regularFile({'t', 'w', 'o'}).write(longest);
    EXPECT_EQ(read(longest), "two");

    fs::create_directory(root / "real");
    std::ofstream(root / "real" / "private") << "old";
    ::chmod((root / "real" / "private").c_str(), 0600);
    fs::create_symlink("real/private", root / "link");
    FileWrapper::regularFile({'n', 'e', 'w'}).write(root / "link");
    EXPECT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_EQ(read(root / "real" / "private"), "new");
    EXPECT_EQ(permissionsOf(root / "real" / "private"), 0600u);

    std::size_t items = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(root)) ++items;
    EXPECT_EQ(items, 4u) << "a temporary file is left";
    fs::remove_all(root);
}

}  // namespace nvk::file_wrapper_tests
