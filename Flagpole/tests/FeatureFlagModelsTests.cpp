/*
 * Exercises the flag, config, experiment and layer declarations as plain values, with no Statsig
 * client or server behind them. Over-long names are reported through the log rather than refused,
 * so the name test installs a recording logger first and then counts "assertion" events in its
 * journal. The remaining tests check constructor switches and the equality of names, users and
 * plan types.
 */
#include "nvk/FeatureFlagModels.h"

#include "RecordingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace feature_flag_models_tests {

using namespace nvk;
using test_support::Journal;
using test_support::RecordingLoggerType;

// The journal is shared with the logger, so the caller can read events recorded after this
// returns. Call it before making the declarations whose reports matter.
std::shared_ptr<Journal> recordLogs() {
    auto journal = std::make_shared<Journal>();
    Log::configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {});
    return journal;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

TEST(FeatureFlagModelsTest, NameLimitCountsCharactersAndKeepsTheWholeName) {
    auto journal = recordLogs();
    struct Case {
        std::string name;
        std::size_t reports;
    };
    const std::vector<Case> cases{
        {repeated("a", 100), 0},
        {repeated("a", 101), 1},
        {repeated("\xC3\xA9", 100), 0},         // 100 characters, 200 bytes
        {repeated("e\xCC\x81", 100), 0},        // 100 characters with combining marks
        {repeated("\xF0\x9F\x91\x8D", 101), 1},  // 101 characters, 404 bytes
    };
    // A running total, because the journal is not cleared between cases: the five cases bring it
    // to 0, 1, 1, 1 and 2.
    std::size_t expected = 0;
    for (const auto& c : cases) {
        StatsigFeatureFlag flag(c.name);
        EXPECT_EQ(flag.key, c.name);
        expected += c.reports;
        EXPECT_EQ(journal->events("assertion").size(), expected) << c.name.size();
    }
    const auto reports = journal->events("assertion");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].message, "Statsig keys are limited to 100 characters");
    EXPECT_EQ(reports[0].location.file, "Flagpole/FeatureFlagModels");
    EXPECT_EQ(reports[0].location.function, "init(_:isDynamic:)");

    const std::string longName = repeated("x", 101);
    StatsigRemoteConfig config(longName);
    StatsigExperiment experiment(longName);
    StatsigExperimentLayer layer(longName);
    EXPECT_EQ(config.name, longName);
    EXPECT_EQ(experiment.name.stringValue, longName);
    EXPECT_EQ(layer.name.stringValue, longName);
    const auto all = journal->events("assertion");
    // Two reports from the cases plus one from each of the three declarations above gives 5. The
    // layer is made last, so the last report names its initializer.
    ASSERT_EQ(all.size(), expected + 3);
    EXPECT_EQ(all.back().location.function, "init(_:isDynamic:automaticallyLogsExposures:)");
}

TEST(FeatureFlagModelsTest, DeclarationsKeepTheirSwitches) {
    StatsigFeatureFlag dynamicFlag("ios_dynamic", true);
    EXPECT_TRUE(dynamicFlag.isDynamic);
    EXPECT_FALSE(dynamicFlag.defaultValue);
    StatsigExperiment experiment("exp", false, false);
    EXPECT_FALSE(experiment.automaticallyLogsExposures);
    StatsigExperimentLayer::Name a = "layer";
    StatsigExperimentLayer::Name b = "layer";
    EXPECT_EQ(a, b);
    // Equal names must hash alike to work as keys in unordered containers.
    EXPECT_EQ(std::hash<StatsigExperimentLayer::Name>{}(a), std::hash<StatsigExperimentLayer::Name>{}(b));
}

TEST(FeatureFlagModelsTest, UserAndPlanTypeEquality) {
    FeatureFlagUser first{.id = {"u1"}};
    FeatureFlagUser second = first;
    EXPECT_EQ(first, second);
    second.userCreatedAt = std::chrono::system_clock::time_point(std::chrono::seconds(5));
    EXPECT_NE(first, second);
    using Plan = FeatureFlagUser::PlanType;
    EXPECT_EQ(Plan::unknown("x"), Plan::unknown("x"));
    EXPECT_NE(Plan::unknown("x"), Plan::unknown("y"));
    // An unknown plan stays distinct from the known case even when its text is "plus".
    EXPECT_NE(Plan::unknown("plus"), Plan(Plan::Case::plus));
}

}  // namespace feature_flag_models_tests
