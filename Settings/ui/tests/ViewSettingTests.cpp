/*
 * Runs small views in a headless host to show that a setting in a view follows its key. Writes
 * come from the key, from a button's binding and from another thread, and the tests read the
 * labels the host then shows. One view also exposes its backing object and counts its evaluations,
 * which shows when observation stops.
 */
#include "SettingsTestSupport.h"

#include "nvk/MainExecutor.h"
#include "nvk/ViewSetting.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <gtest/gtest.h>

#include <thread>

namespace view_setting_tests {

using namespace nvk;
using nvk::test_support::LogJournal;
using nvk::test_support::memorySuite;

// Shows a Boolean setting and flips it when its button is pressed.
struct SoundRow {
    SettingKey<bool> key;
    // Shared so that the const body and the test reach the same slot; weak so that the test does
    // not keep the backing object alive.
    std::shared_ptr<std::weak_ptr<ViewSetting<bool>::BackingObject>> backing;
    std::shared_ptr<int> evaluations;
    ui::View body(ui::ViewContext& ctx) const {
        ViewSetting<bool> sounds(ctx, key);
        *backing = sounds.backingObject();
        ++*evaluations;
        auto binding = sounds.projectedValue();
        return ui::VStack({ui::Text(sounds.wrappedValue() ? "on" : "off") | ui::accessibilityIdentifier("value"),
                           ui::Button("Flip", [binding] { binding.set(!binding.get()); }) |
                               ui::accessibilityIdentifier("flip")});
    }
};

struct CountRow {
    SettingKey<std::int64_t> key;
    ui::View body(ui::ViewContext& ctx) const {
        ViewSetting<std::int64_t> count(ctx, key);
        return ui::Text(std::to_string(count.wrappedValue())) | ui::accessibilityIdentifier("count");
    }
};

// value() throws when no element has the identifier, so a missing element fails the test.
std::string shown(ui::HeadlessHost& host, const std::string& id) { return host.element(id).value().label; }

TEST(ViewSettingTests, ViewFollowsWritesFromAnywhereAndItsBindingWritesTheStore) {
    LogJournal::installed();
    auto store = memorySuite();
    auto key = SettingKey<bool>::boolKey("sounds", false, store);
    auto backing = std::make_shared<std::weak_ptr<ViewSetting<bool>::BackingObject>>();
    auto evaluations = std::make_shared<int>(0);
    ui::HeadlessHost host(SoundRow{key, backing, evaluations});
    EXPECT_EQ(shown(host, "value"), "off");

    // Another part of the program writes the key.
    key.setValue(true);
    // A write on the main thread shows up without running the executor.
    EXPECT_EQ(shown(host, "value"), "on");

    // The control's write goes to the store, and the view follows.
    ASSERT_TRUE(host.click("flip"));
    EXPECT_FALSE(key.value());
    EXPECT_EQ(store->object("sounds"), PropertyList(false));
    EXPECT_EQ(shown(host, "value"), "off");

    // A writer on another thread: the view is evaluated on the main executor.
    std::thread([key] { key.setValue(true); }).join();
    // The store already holds true, but the re-evaluation is still queued until the executor runs.
    EXPECT_EQ(shown(host, "value"), "off");
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(shown(host, "value"), "on");

    // Other keys of the store do not touch the view.
    const int before = *evaluations;
    // The count is compared after an explicit update, so a pending re-evaluation would show up in
    // it.
    store->set(PropertyList(std::int64_t{3}), "volume");
    host.update();
    EXPECT_EQ(*evaluations, before);

    // Once the view is gone its observation ends with its backing object.
    ASSERT_FALSE(backing->expired());
    host.graph().setRoot(ui::Text("elsewhere"));
    // The view's state, and with it the backing object, is released once the update has replaced
    // the root.
    host.update();
    EXPECT_TRUE(backing->expired());
    // The value goes from true to false and back, so both writes are real changes that a live
    // observation would have reported.
    std::thread([key] { key.setValue(false); }).join();
    key.setValue(true);
    MainExecutor::shared().runUntilIdle();
    host.update();
    EXPECT_EQ(*evaluations, before);
}

TEST(ViewSettingTests, WrongTypedEntriesShowTheDefaultAndDottedKeysAreReported) {
    auto& journal = LogJournal::installed();
    journal.clear();
    auto store = memorySuite();
    store->set(PropertyList("loud"), "count");
    ui::HeadlessHost host(CountRow{SettingKey<std::int64_t>::intKey("count", 7, store)});
    // The stored text is no integer, so the view shows the key's default; the next write of 9
    // replaces it.
    EXPECT_EQ(shown(host, "count"), "7");
    store->set(PropertyList(std::int64_t{9}), "count");
    EXPECT_EQ(shown(host, "count"), "9");
    ASSERT_FALSE(journal.lines("settings").empty());
    // rfind limited to position 0 is a prefix test. Only the first line is checked, so the test
    // does not depend on how often the view read the bad entry.
    EXPECT_EQ(journal.lines("settings").front().rfind("error: Error casting ", 0), 0u);

    journal.clear();
    // Nothing is stored under this key, so reading it logs no cast error and the assertion is the
    // only line.
    ui::HeadlessHost dotted(CountRow{SettingKey<std::int64_t>::intKey("a.b", 0, store)});
    EXPECT_EQ(journal.lines("settings"),
              std::vector<std::string>{"assertion: KVOTrampoline cannot observe key with dot: a.b"});
}

}  // namespace view_setting_tests
