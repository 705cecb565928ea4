/*
 * Checks the shared keys' defaults, their logout behaviour, the cross-sell delay and the names of
 * the defaults suites. The key tests write to the standard suite, which is shared by the process,
 * so a value left by one test is there for the next. Each test calls LogJournal::installed()
 * before it touches a suite, so that storage is in the temporary folder by then.
 */
#include "SettingsTestSupport.h"

#include "nvk/BuildInfo.h"
#include "nvk/DefaultsSuites.h"
#include "nvk/ProcessInfo.h"
#include "nvk/SharedSettingKeys.h"

#include <gtest/gtest.h>

#include <thread>

namespace shared_setting_keys_tests {

using namespace nvk;
using nvk::test_support::LogJournal;

TEST(SharedSettingKeysTests, DefaultsAndLogoutBehaviour) {
    LogJournal::installed();
    EXPECT_EQ(SharedSettingKeys::imageCacheSchemaVersion().value(), 0);
    EXPECT_FALSE(SharedSettingKeys::onboardingSiaGivenName().value().has_value());
    EXPECT_EQ(SettingBackendEnvironmentProvider().backendEnvironment(), BackendEnvironment::production);

    SharedSettingKeys::canSkipPhoneVerification().setValue(true);
    SharedSettingKeys::firstLaunchDate().setValue(DateSetting(1.0));
    SharedSettingKeys::backendEnvironment().setValue(BackendEnvironment::production);
    // The environment is stored as JSON text, with the case name as the key of an empty object.
    EXPECT_EQ(*UserDefaults::standard()->object("backend_environment_v3")->string(), "{\"production\":{}}");
    // All three keys have entries, but only the phone verification one is removed at logout.
    AnySettingKey::handleLogout({AnySettingKey(SharedSettingKeys::canSkipPhoneVerification()),
                                 AnySettingKey(SharedSettingKeys::firstLaunchDate()),
                                 AnySettingKey(SharedSettingKeys::backendEnvironment())});
    EXPECT_FALSE(UserDefaults::standard()->object("canSkipPhoneVerification").has_value());
    EXPECT_TRUE(UserDefaults::standard()->object("firstLaunchDate").has_value());
    EXPECT_TRUE(UserDefaults::standard()->object("backend_environment_v3").has_value());
}

TEST(SharedSettingKeysTests, CrossSellDelayElapsesAfterSevenDays) {
    LogJournal::installed();
    using Clock = std::chrono::system_clock;
    const Clock::time_point now = Clock::time_point(std::chrono::seconds(2'000'000));
    // Clears any date an earlier test left behind; with no launch date the delay does not count as
    // elapsed.
    SharedSettingKeys::firstLaunchDate().setValue(std::nullopt);
    EXPECT_FALSE(KavelCrossSellFirstLaunchDelay::hasElapsed(now));
    struct Case {
        double firstLaunch;
        bool elapsed;
    };
    // Seven days are 604,800 seconds. A launch at 1,395,200 is exactly that far before 2,000,000
    // and counts as elapsed; one at 1,395,201 is a second short. A launch in the future has not
    // elapsed either.
    for (const auto& c : {Case{2'000'000.0 - 604800, true}, Case{2'000'000.0 - 604799, false},
                          Case{2'000'000.0 + 10, false}, Case{0, true}}) {
        SharedSettingKeys::firstLaunchDate().setValue(DateSetting(c.firstLaunch));
        EXPECT_EQ(KavelCrossSellFirstLaunchDelay::hasElapsed(now), c.elapsed) << c.firstLaunch;
    }
    UserDefaults::standard()->set(PropertyList("not a date"), "firstLaunchDate");
    EXPECT_FALSE(KavelCrossSellFirstLaunchDelay::hasElapsed(now));
}

TEST(SharedSettingKeysTests, DefaultsSuiteNames) {
    EXPECT_EQ(applicationIdentifierBase(false, 42), "com.norvik.chat");
    // The number becomes a suffix only when the flag is true.
    EXPECT_EQ(applicationIdentifierBase(true, 42), "com.norvik.chat.42");
    // This build's own base follows its test-run flag.
    const std::string base = BuildInfo::isRunningTests
                                 ? "com.norvik.chat." + std::to_string(ProcessInfo::processInfo().processIdentifier())
                                 : "com.norvik.chat";
    EXPECT_EQ(defaultsSuiteName("StatsigService"), base + ".StatsigService");
    EXPECT_EQ(defaultsSuiteName(""), base + ".");
    std::vector<std::thread> threads;
    std::vector<std::string> seen(4);
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed; the
    // joins come before any slot is read.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = applicationIdentifierBase(); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, base);
    LogJournal::installed();
    auto suite = appSuiteDefaults("StatsigService");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->name(), base + ".StatsigService");
    // Compares pointers: asking again for the same name gives the same suite object.
    EXPECT_EQ(suite, appSuiteDefaults("StatsigService"));
    EXPECT_NE(appGroupDefaults(), nullptr);
}

}  // namespace shared_setting_keys_tests
