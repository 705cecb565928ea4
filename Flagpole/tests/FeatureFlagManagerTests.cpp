/*
 * Tests the flag manager against a scripted service, with a journal in place of real logging. The
 * tests change the fake's answers or the log context between reads and then count gate records,
 * notifications or published values. Changing an answer notifies nobody by itself, so the
 * publisher test calls clearUser to trigger a new evaluation.
 */
#include "nvk/FeatureFlagManager.h"
#include "nvk/FeatureFlagManagerPublisher.h"
#include "nvk/BlockingWait.h"
#include "nvk/Sink.h"

#include "RecordingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace feature_flag_manager_tests {

using namespace nvk;
using test_support::Journal;
using test_support::RecordingLoggerType;

// Answers come straight from a map that tests edit between calls, without any freezing, so the
// manager's own behaviour is what shows.
class FakeFlagService final : public FeatureFlagService<StatsigFeatureFlag> {
public:
    std::map<std::string, bool> answers;
    bool failReload = false;
    std::atomic<int> updates{0};

    std::string id() const override { return "fake"; }
    std::string name() const override { return "fake"; }
    std::string providerName() const override { return "FakeProvider"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override {
        // Lets a test see that the manager passes the error on and sends no notification.
        if (failReload) throw Error("Test", 1, "reload failed");
        co_return;
    }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    // operator[] inserts false for an unknown key, so a gate that was never set reads as off.
    bool isEnabled(const StatsigFeatureFlag& flag) override { return answers[flag.key]; }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override { ++updates; }
};

// Tests swap the context between reads to play different users.
class MutableContextProvider final : public LogContextProviding {
public:
    std::shared_ptr<const LogContext> context;
    std::shared_ptr<const LogContext> logContext() const override { return context; }
};

struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeFlagService> service = std::make_shared<FakeFlagService>();
    // The logging setup is global, so each fixture installs its own recorder and starts with an
    // empty journal. The journal member is declared first and so exists by the time this body
    // runs.
    Fixture() { Log::configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {}); }
    std::size_t gateRecords() const { return journal->events("gate").size(); }
};

TEST(FeatureFlagManagerTest, RecordsAGateOnceAndAgainWhenItsAnswerChanges) {
    Fixture f;
    FeatureFlagManager<StatsigFeatureFlag> manager(f.service);
    const StatsigFeatureFlag flag("ios_gate");
    // Ten equal answers leave one record; only the first read is news.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(manager.isEnabled(flag));
    EXPECT_EQ(f.gateRecords(), 1u);
    f.service->answers["ios_gate"] = true;
    EXPECT_TRUE(manager.isEnabled(flag));
    EXPECT_TRUE(manager.isEnabled(flag));
    // Going back to an earlier answer counts as a change. The sequence false, true, false gives
    // three records, so the manager compares with the last answer and not with all those seen.
    f.service->answers["ios_gate"] = false;
    EXPECT_FALSE(manager.isEnabled(flag));
    const auto records = f.journal->events("gate");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "ios_gate=false@FakeProvider");
    EXPECT_FALSE(records[0].identity.has_value());
    EXPECT_EQ(records[0].location.file, "Flagpole/FeatureFlagManagerTests.cpp");
}

TEST(FeatureFlagManagerTest, RecordsPerUserIdentityOfTheLogContext) {
    Fixture f;
    auto provider = std::make_shared<MutableContextProvider>();
    FeatureFlagManager<StatsigFeatureFlag> manager(f.service, provider);
    const StatsigFeatureFlag flag("ios_gate");
    // The answer stays false throughout, so only the identity can cause a second record. Two reads
    // as A and one as B give two records.
    provider->context = std::make_shared<LogContext>(LogContext{.userIdentityOverride = LogUserIdentity{.id = "A"}});
    manager.isEnabled(flag);
    manager.isEnabled(flag);
    provider->context = std::make_shared<LogContext>(LogContext{.userIdentityOverride = LogUserIdentity{.id = "B"}});
    manager.isEnabled(flag);
    const auto records = f.journal->events("gate");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].identity->id, "A");
    EXPECT_EQ(records[1].identity->id, "B");
}

TEST(FeatureFlagManagerTest, NotifiesAfterLoadsReloadsAndClearButNotUpdateOrFailedReload) {
    Fixture f;
    FeatureFlagManager<StatsigFeatureFlag> manager(f.service);
    int notifications = 0;
    // The token keeps the subscription alive, so it must last until the final count.
    auto token = sink(manager.featureFlagsUpdatedPublisher(), [&](const Void&) { ++notifications; });
    manager.updateUser(FeatureFlagUser{.id = {"u"}});
    EXPECT_EQ(notifications, 0);
    manager.clearUser();
    EXPECT_EQ(notifications, 1);
    blockingWait(manager.loadFlags());
    blockingWait(manager.forceReload({StatsigFeatureFlag("ios_gate")}));
    blockingWait(manager.forceReloadAllFlags());
    // One from clearUser plus one each from loadFlags, forceReload and forceReloadAllFlags makes
    // four. updateUser added none.
    EXPECT_EQ(notifications, 4);
    f.service->failReload = true;
    EXPECT_THROW(blockingWait(manager.forceReloadAllFlags()), Error);
    // The count is still four because the failed reload must not announce an update.
    EXPECT_EQ(notifications, 4);
}

TEST(FeatureFlagManagerTest, PublisherGivesTheAnswerOnTheMainQueueAndOnlyChanges) {
    Fixture f;
    FeatureFlagManager<StatsigFeatureFlag> manager(f.service);
    std::vector<bool> values;
    bool onMain = true;
    auto token = sink(manager.publisher(StatsigFeatureFlag("ios_gate")), [&](bool value) {
        // Accumulates over all deliveries, so a single one off the main queue fails the final
        // check.
        onMain = onMain && MainExecutor::shared().isCurrent();
        values.push_back(value);
    });
    // Even the first value is not delivered during subscription; it waits until the main queue
    // runs.
    EXPECT_TRUE(values.empty());
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(values, std::vector<bool>{false});
    // Triggers a new evaluation whose result is false again, so nothing may be added to the list.
    manager.clearUser();  // unchanged answer
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(values, std::vector<bool>{false});
    f.service->answers["ios_gate"] = true;
    manager.clearUser();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(values, (std::vector<bool>{false, true}));
    EXPECT_TRUE(onMain);
}

}  // namespace feature_flag_manager_tests
