/*
 * Checks how call sites are turned into short, stable source identities. A path is reduced to the
 * module folder plus the file name, and both the macro and the conversion from the standard source
 * location are expected to give that same form. The last field, the function text, is whatever the
 * caller passes to the macro.
 */
#include "nvk/SourceLocation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace nvk {
namespace source_location_tests {

TEST(SourceLocationTests, HereRecordsModuleFileLineAndTheGivenFunction) {
    const auto location = NVK_HERE("startDownload()");
    EXPECT_EQ(location.file, "core-utilities/SourceLocationTests.cpp");
    // The subtraction points back to the macro call two lines above, so a line inserted between
    // them breaks the check.
    EXPECT_EQ(location.line, static_cast<std::uint64_t>(__LINE__ - 2));
    EXPECT_EQ(location.function, "startDownload()");
}

TEST(SourceLocationTests, FileIDIsTheModuleFolderAndTheFileName) {
    struct Case {
        std::string_view path;
        std::string_view id;
    };
    // The folder kept is the one directly above the last src, include or tests folder, so the
    // VeskInstaller path skips its outer src. Without such a folder, the direct parent is used.
    const Case cases[] = {
        {"/work/main/core-utilities/src/ActionQueue.cpp", "core-utilities/ActionQueue.cpp"},
        {"/work/main/NVKLogging/include/nvk/Log.h", "NVKLogging/Log.h"},
        {"../../platform/locks/tests/LockTests.cpp", "locks/LockTests.cpp"},
        {"/x/src/app/VeskInstaller/src/detail/Step.cpp", "VeskInstaller/Step.cpp"},
        {"/opt/ObjectLoader/FilenameStringConvertible.cpp", "ObjectLoader/FilenameStringConvertible.cpp"},
        {"Loose.cpp", "Loose.cpp"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileID(c.path), c.id) << c.path;
    // Being a static_assert, this also proves that the reduction can run at compile time.
    static_assert(detail::makeFileID("/a/Mod/src/F.cpp").view() == "Mod/F.cpp");
}

TEST(SourceLocationTests, EqualityAndHashingUseAllThreeFields) {
    const SourceLocation a("M/F.swift", 3, "f()");
    EXPECT_EQ(a, SourceLocation("M/F.swift", 3, "f()"));
    EXPECT_NE(a, SourceLocation("M/F.swift", 4, "f()"));
    EXPECT_NE(a, SourceLocation("M/G.swift", 3, "f()"));
    EXPECT_NE(a, SourceLocation("M/F.swift", 3, "g()"));
    // The repeated element collapses and the one differing in its line stays, which gives two
    // entries.
    std::unordered_set<SourceLocation> set{a, a, SourceLocation("M/F.swift", 4, "f()")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SourceLocationTests, FromStdUsesTheModuleRelativeFile) {
    const auto location = SourceLocation::fromStd(std::source_location::current());
    EXPECT_EQ(location.file, "core-utilities/SourceLocationTests.cpp");
    EXPECT_FALSE(location.function.empty());
}

}  // namespace
}  // namespace nvk
