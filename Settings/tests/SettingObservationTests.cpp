/*
 * Checks the two ways of following a key: a publisher that delivers values and a trampoline that
 * only calls back. Both tests write through the store or setting and then compare what arrived.
 */
#include "SettingsTestSupport.h"

#include "nvk/Sink.h"
#include "nvk/SettingObservation.h"

#include <gtest/gtest.h>

#include <vector>

namespace setting_observation_tests {

using namespace nvk;
using nvk::test_support::LogJournal;
using nvk::test_support::memorySuite;

TEST(SettingObservationTests, PublisherSendsTheCurrentValueThenDistinctChanges) {
    auto store = memorySuite();
    Setting<std::int64_t> setting(SettingKey<std::int64_t>::intKey("count", 0, store));
    setting.setWrappedValue(3);
    auto publisher = settingPublisher(setting);
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    auto a = sink(publisher, [&](std::int64_t v) { first.push_back(v); });
    auto b = sink(publisher, [&](std::int64_t v) { second.push_back(v); });
    // The repeated 4 is delivered once, and the reset arrives as the default 0.
    setting.setWrappedValue(4);
    setting.setWrappedValue(4);
    setting.key().reset();
    EXPECT_EQ(first, (std::vector<std::int64_t>{3, 4, 0}));
    a.cancel();
    // Only the second subscriber is still listening, so 6 reaches its list alone.
    setting.setWrappedValue(6);
    EXPECT_EQ(first, (std::vector<std::int64_t>{3, 4, 0}));
    EXPECT_EQ(second, (std::vector<std::int64_t>{3, 4, 0, 6}));
}

TEST(SettingObservationTests, TrampolineObservesForItsLifetimeAndRefusesDottedKeysWithAnAssertion) {
    auto& journal = LogJournal::installed();
    journal.clear();
    auto store = memorySuite();
    int calls = 0;
    {
        KVOTrampoline trampoline(store, "a.b", [&] { ++calls; });
        store->set(PropertyList(1), "a.b");
    }
    store->set(PropertyList(2), "a.b");
    // The write inside the block is counted even though the dotted key was reported; the one after
    // the trampoline's destruction is not.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(journal.lines("settings"),
              std::vector<std::string>{"assertion: KVOTrampoline cannot observe key with dot: a.b"});
}

}  // namespace setting_observation_tests
