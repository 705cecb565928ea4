// Where the tool keeps its mounts: the runtime folder, else the temporary
// directory by the one rule, else /tmp; never a folder whose entries another
// user could rename (shared without the sticky bit, or inside such a folder),
// where a mount root could be swapped for a link to theirs.

#include "MountRoot.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace nvk::hdiutil::mount_root_place_tests {

namespace fs = std::filesystem;

class Variable {
public:
    explicit Variable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~Variable() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }
    void set(const fs::path& value) const { ::setenv(name_, value.c_str(), 1); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(MountRootPlace, OnlyWhereNoOtherUserCanRenameTheRoot) {
    std::string pattern = (fs::temp_directory_path() / "nvk-mount-root-place-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    using fs::perms;
    const auto folder = [&root](const std::string& name, perms mode) {
        fs::create_directories(root / name);
        fs::permissions(root / name, mode);
        return root / name;
    };
    const fs::path privateRuntime = folder("runtime", perms::owner_all);
    const fs::path sharedRuntime = folder("shared-runtime", perms::all);
    const fs::path stickyRuntime = folder("sticky-runtime", perms::all | perms::sticky_bit);
    const fs::path privateTmp = folder("tmp", perms::owner_all);
    const fs::path sharedTmp = folder("shared-tmp", perms::all);
    const std::string uid = std::to_string(::geteuid());

    const Variable runtime("XDG_RUNTIME_DIR");
    const Variable tmpdir("TMPDIR");
    const struct {
        fs::path runtime;
        fs::path tmpdir;
        fs::path expected;
    } cases[] = {
        {privateRuntime, privateTmp, privateRuntime / "nvk-hdiutil"},
        {stickyRuntime, privateTmp, stickyRuntime / "nvk-hdiutil"},
        {sharedRuntime, privateTmp, privateTmp / ("nvk-hdiutil-" + uid)},
        {sharedRuntime, sharedTmp, fs::path("/tmp") / ("nvk-hdiutil-" + uid)},
    };
    for (const auto& c : cases) {
        runtime.set(c.runtime);
        tmpdir.set(c.tmpdir);
        EXPECT_EQ(MountRoot::chosenPath(), c.expected) << c.runtime << " " << c.tmpdir;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// As "ann" (4300, her own group 4300) on a private copy of the user and
// group databases, in a private mount namespace with a private sticky
// /tmp: her folder /tmp/kept, group-writable as a umask of 002 leaves it,
// named by both XDG_RUNTIME_DIR and TMPDIR. 0 when the root is where it
// should be: there while nobody else may write the folder, else in /tmp.
int rootBesideANeighbour(const char* extraAccount, const char* acl, bool trusted) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 20;
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return 21;
    std::ofstream("/tmp/passwd") << "root:x:0:0:root:/root:/bin/sh\nann:x:4300:4300::/nonexistent:/bin/sh\n"
                                 << "bob:x:4301:4301::/nonexistent:/bin/sh\n"
                                 << extraAccount;
    std::ofstream("/tmp/group") << "root:x:0:\nann:x:4300:\nbob:x:4301:\n";
    if (::mount("/tmp/passwd", "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount("/tmp/group", "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
        return 22;
    }
    const fs::path kept = "/tmp/kept";
    fs::create_directory(kept);
    ::chmod(kept.c_str(), *acl ? 0755 : 0775);
    if (::chown(kept.c_str(), 4300, 4300) != 0) return 23;
    if (*acl) {
        acl_t entries = ::acl_from_text(acl);
        const bool set = entries && ::acl_set_file(kept.c_str(), ACL_TYPE_ACCESS, entries) == 0;
        if (entries) ::acl_free(entries);
        if (!set) return 24;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(4300, 4300, 4300) != 0 || ::setresuid(4300, 4300, 4300) != 0) {
        return 25;
    }
    ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    ::setenv("TMPDIR", kept.c_str(), 1);
    return MountRoot::chosenPath() == (trusted ? kept / "nvk-hdiutil" : fs::path("/tmp/nvk-hdiutil-4300")) ? 0 : 1;
}

TEST(MountRootPlace, NotInAFolderANeighbourMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "throw-away accounts, their folders and a private /tmp need root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* label;
        const char* extraAccount;
        const char* acl;
        bool trusted;
    } cases[] = {
        {"her own group", "", "", true},
        {"her group is carl's primary group", "carl:x:4302:4300::/nonexistent:/bin/sh\n", "", false},
        {"an ACL grants bob write", "", "u::rwx,u:bob:rwx,g::r-x,m::rwx,o::r-x", false},
    };
    // _exit: the child changed its user, and the leak check at exit cannot
    // follow its threads then.
    for (const auto& c : cases) {
        EXPECT_EXIT(::_exit(rootBesideANeighbour(c.extraAccount, c.acl, c.trusted)), ::testing::ExitedWithCode(0), "")
            << c.label;
    }
}

}  // namespace nvk::hdiutil::mount_root_place_tests
