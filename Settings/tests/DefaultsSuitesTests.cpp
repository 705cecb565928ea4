/*
 * Checks that unreadable defaults files end up as errors on the settings log, whether they were
 * met before or after the log was hooked up.
 */
#include "SettingsTestSupport.h"

#include "nvk/DefaultsSuites.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace defaults_suites_tests {

using namespace nvk;
using nvk::test_support::LogJournal;

TEST(DefaultsSuitesTests, UserDefaultsProblemsReachTheSettingsLogAlsoThoseFoundBeforeTheHookUp) {
    auto& journal = LogJournal::installed();
    journal.clear();
    std::string pattern = (std::filesystem::temp_directory_path() / "nvk-defaults-log-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the mutable string.
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    std::ofstream(folder / "early.plist") << "not a property list";
    // No hook-up has been made in this test yet, so this problem has to be kept and delivered
    // later.
    auto early = UserDefaults::make("early", folder / "early.plist");

    reportUserDefaultsProblemsOnSettingsLog();
    std::ofstream(folder / "late.plist") << "not a property list either";
    auto late = UserDefaults::make("late", folder / "late.plist");
    // The handler is static state; clearing it keeps later tests' problems out of this log.
    UserDefaults::setDiagnosticHandler(nullptr);

    auto lines = journal.lines("settings");
    ASSERT_EQ(lines.size(), 2u);
    // The early problem must come first, in order of discovery.
    EXPECT_TRUE(lines[0].starts_with("error: UserDefaults: the file of suite early (")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("error: UserDefaults: the file of suite late (")) << lines[1];
    std::filesystem::remove_all(folder);
}

}  // namespace defaults_suites_tests
