/*
 * Checks how events turn into display names, keys and exclusion flags, how the type-erased event
 * hands back the value it wraps, and which exact strings the serialization keys hold. The tests
 * share no state and need no dispatcher, so they can run in any order.
 */
#include "nvk/AnalyticsEvent.h"
#include "nvk/AnalyticsSerializationKey.h"

#include "TestEvents.h"

#include <gtest/gtest.h>

using namespace nvk;
using namespace nvk::test_support;

TEST(AnalyticsEventTests, NamesAndKeysFollowThePrefixRule) {
    struct Case {
        AnyAnalyticsEvent event;
        std::string name;
        std::string key;
        bool excludedFromStatsc;
        bool excludedFromStatsig;
    };
    // A key ends in the enumerator's raw name, not in the display text: downloadFailure shows as
    // "Download failed" but its key ends in "downloadFailure". CustomEvent takes neither the "iOS:
    // " nor the "quorrel_ios_" prefix.
    const Case cases[] = {
        {InstallerEvent::downloadFailure, "iOS: Kavel Installer: Download failed",
         "quorrel_ios_kavel_installer_downloadFailure", false, false},
        {InstallerEvent::downloadStarted, "iOS: Kavel Installer: Download started",
         "quorrel_ios_kavel_installer_downloadStarted", false, false},
        // Separators inside prefixes and names are copied, raw values keep their case.
        {OddEvent::Mixed_Case, "iOS: A: B: C: D_E", "quorrel_ios_a_b_Mixed_Case", true, false},
        {CustomEvent("x"), "Custom x", "custom_x", false, true},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same four checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event->analyticsName(), c.name);
        EXPECT_EQ(c.event->analyticsKey(), c.key);
        EXPECT_EQ(c.event->isExcludedFromStatsc(), c.excludedFromStatsc);
        EXPECT_EQ(c.event->isExcludedFromStatsig(), c.excludedFromStatsig);
    }
    static_assert(PrefixableAnalyticsEvent<InstallerEvent>);
    static_assert(!PrefixableAnalyticsEvent<int>);
    // The free function takes the enum value directly, without the wrapper, and must agree with
    // the first row's key.
    EXPECT_EQ(analyticsKey(InstallerEvent::downloadFailure), "quorrel_ios_kavel_installer_downloadFailure");
}

TEST(AnalyticsEventTests, AnyEventKeepsTheValueItWasMadeFrom) {
    const AnyAnalyticsEvent event = InstallerEvent::downloadStarted;
    // ASSERT, not EXPECT, because the next check dereferences this pointer.
    ASSERT_NE(event.as<InstallerEvent>(), nullptr);
    EXPECT_EQ(*event.as<InstallerEvent>(), InstallerEvent::downloadStarted);
    // Asking for a type other than the stored one yields null, so callers can probe for a type.
    EXPECT_EQ(event.as<OddEvent>(), nullptr);
}

TEST(AnalyticsEventTests, SerializationKeys) {
    EXPECT_EQ(AnalyticsSerializationKey::deviceID, "device_id");
    EXPECT_EQ(AnalyticsSerializationKey::email, "email");
    EXPECT_EQ(AnalyticsSerializationKey::punchOutInfoToken, "punch_out_info_token");
    EXPECT_EQ(AnalyticsSerializationKey::userTraits, "user_traits");
    EXPECT_EQ(AnalyticsSerializationKey::workspaceID, "workspace_id");
    EXPECT_EQ(AnalyticsSerializationKey::isNorvikInternal, "is_norvik_internal");
}
