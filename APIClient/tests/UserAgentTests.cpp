/*
 * Checks how the user agent text is put together and where its parts come from. One test formats
 * given fields, one reads product names from Info.plist files written to a temporary directory,
 * and one reads the value the test process itself produces.
 */
#include "nvk/Bundle.h"
#include "nvk/PropertyList.h"
#include "nvk/UserAgent.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nvk {
namespace user_agent_tests {

TEST(UserAgentTests, FormatCarriesTheVersionTwiceAndTheShortSystemVersion) {
    EXPECT_EQ(makeUserAgent({"Example", "1.4.2", "517", "15.1", "arm64"}),
              "Example/1.4.2 (Mac OS X 15.1; arm64; build 517) Vesk/1.4.2");
    struct Case {
        OperatingSystemVersion version;
        const char* text;
    };
    // The last number is shown only when it is not zero: {15, 0, 0} gives "15.0", {14, 2, 1} gives
    // "14.2.1".
    for (const auto& [version, text] : {Case{{15, 0, 0}, "15.0"}, Case{{14, 2, 1}, "14.2.1"}, Case{{6, 1, 0}, "6.1"}}) {
        EXPECT_EQ(shortOperatingSystemVersion(version), text);
    }
}

TEST(UserAgentTests, ProductNameFallsBackFromTheUserAgentNameToTheDisplayNameToTheProcess) {
    const auto directory = std::filesystem::temp_directory_path() / ("user-agent-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto bundleWith = [&](PropertyList::Dictionary info) {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before Bundle::at reads the directory. Truncation lets each case replace the keys of the
        // one before.
        std::ofstream(directory / "Info.plist", std::ios::trunc) << PropertyList(std::move(info)).xmlData();
        return Bundle::at(directory);
    };
    PropertyList::Dictionary both;
    both.set("UserAgentName", PropertyList("Agent"));
    both.set("CFBundleDisplayName", PropertyList("Display"));
    EXPECT_EQ(userAgentProductName(bundleWith(both).get(), "process"), "Agent");
    PropertyList::Dictionary display;
    display.set("CFBundleDisplayName", PropertyList("Display"));
    EXPECT_EQ(userAgentProductName(bundleWith(display).get(), "process"), "Display");
    PropertyList::Dictionary notText;
    // A value that is not text counts as absent, so the search goes on to the process name.
    notText.set("UserAgentName", PropertyList(true));
    EXPECT_EQ(userAgentProductName(bundleWith(notText).get(), "process"), "process");
    EXPECT_EQ(userAgentProductName(nullptr, "process"), "process");
    std::filesystem::remove_all(directory);
}

TEST(UserAgentTests, WithoutBundleKeysTheProcessNameAndZeroVersionsAreUsed) {
    const auto& value = userAgent();
    EXPECT_EQ(value.rfind(ProcessInfo::processInfo().processName() + "/0.0.0 (Mac OS X ", 0), 0u) << value;
    EXPECT_NE(value.find("; build 0) Vesk/0.0.0"), std::string::npos) << value;
    // Equal addresses show that both calls refer to one stored string.
    EXPECT_EQ(&userAgent(), &value);
}

}  // namespace user_agent_tests
}  // namespace nvk
