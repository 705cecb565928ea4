/*
 * Checks the facts reported about the running process against what the system itself says, the
 * parsing of kernel release strings, and the text form of UUIDs in both directions.
 */
#include "nvk/ProcessInfo.h"
#include "nvk/UUID.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

using nvk::OperatingSystemVersion;
using nvk::ProcessInfo;
using nvk::UUID;

TEST(ProcessInfoTests, DescribesThisProcess) {
    const auto& info = ProcessInfo::processInfo();
    EXPECT_EQ(info.processIdentifier(), ::getpid());
    ASSERT_FALSE(info.arguments().empty());
    // The expected name comes from the executable's link, not from the first argument, which a
    // caller may set freely.
    EXPECT_EQ(info.processName(), std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_GT(info.physicalMemory(), 0u);
    EXPECT_FALSE(info.hostName().empty());
    EXPECT_GE(info.operatingSystemVersion().majorVersion, 1);
    EXPECT_TRUE(info.isOperatingSystemAtLeast({1, 0, 0}));
    EXPECT_FALSE(info.isOperatingSystemAtLeast({100000, 0, 0}));
}

TEST(ProcessInfoTests, ParsesKernelReleases) {
    // Parsing takes up to three leading numbers and fills the rest with zero: a fourth number is
    // dropped, and text that does not start with a digit gives 0.0.0.
    struct Case {
        const char* release;
        OperatingSystemVersion expected;
    } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
        {"6.8", {6, 8, 0}},
        {"4", {4, 0, 0}},
        {"", {0, 0, 0}},
        {"x.1", {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessInfo::parseVersion(c.release), c.expected) << c.release;
}

TEST(UUIDTests, RandomVersion4InUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        UUID id;
        auto text = id.uuidString();
        // Must hold before the indexing below: 32 digits and 4 hyphens, with the version digit
        // opening the third group at 14 and the variant digit opening the fourth at 19.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        EXPECT_EQ(UUID::fromString(text), id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UUIDTests, ParsesBothCasesAndRejectsMalformed) {
    auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The fourth string has the right length and digits but one hyphen a place too late, so length
    // alone cannot decide.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC0-C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}
