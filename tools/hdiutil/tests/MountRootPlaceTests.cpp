// Where the tool keeps its mounts: the runtime folder, else the temporary
// directory by the one rule, else /tmp; never a folder whose entries another
// user could rename (shared without the sticky bit, or inside such a folder),
// where a mount root could be swapped for a link to theirs.

#include "MountRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace nvk::hdiutil::mount_root_place_tests
