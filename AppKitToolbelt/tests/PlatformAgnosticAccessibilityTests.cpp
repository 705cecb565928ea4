/*
 * Checks the screen reader flag read from GSettings and the publisher that reports it. The fixture
 * selects the in-memory back-end, writes the key through its own settings object and runs the main
 * context until the change has been delivered. The tests then compare what each subscriber has
 * collected.
 */
#include "nvk/NSWorkspace.h"
#include "nvk/PlatformAgnosticAccessibility.h"
#include "nvk/Sink.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace nvk;

namespace platform_agnostic_accessibility_tests {

constexpr const char* kSchema = "org.gnome.desktop.a11y.applications";

// Must be asked before creating the settings object, because g_settings_new aborts the process
// when the schema is missing. After the unref the pointer is only compared with null.
bool schemaInstalled() {
    auto* source = g_settings_schema_source_get_default();
    auto* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

// Runs whatever is ready and returns without blocking once nothing is left.
void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Each test runs in its own process: the memory back-end keeps the user's
// settings out of reach.
struct MemorySettings : ::testing::Test {
    void SetUp() override {
        // Has to come before the first settings object, since GIO chooses its default back-end
        // once.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        if (!schemaInstalled()) GTEST_SKIP() << "the accessibility schema is not installed";
        writer = g_settings_new(kSchema);
        NSWorkspace::shared().setScreenReaderSetting(std::make_shared<ScreenReaderSetting>());
    }
    void TearDown() override {
        NSWorkspace::shared().setScreenReaderSetting(nullptr);
        // TearDown also runs after a skipped SetUp, when the writer is still null.
        if (writer) g_object_unref(writer);
    }
    void write(bool on) {
        g_settings_set_boolean(writer, "screen-reader-enabled", on);
        drainMainContext();
    }
    GSettings* writer = nullptr;
};

TEST_F(MemorySettings, PublisherSendsCurrentValueThenChangesWithoutRepeats) {
    EXPECT_FALSE(PlatformAgnosticAccessibility::isVoiceOverRunning());
    std::vector<bool> seen;
    auto token = sink(PlatformAgnosticAccessibility::voiceOverStatusPublisher(), [&](bool v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<bool>{false});
    write(true);
    EXPECT_TRUE(PlatformAgnosticAccessibility::isVoiceOverRunning());
    // A notification that repeats the value yields nothing.
    NotificationCenter::defaultCenter().post(ScreenReaderSetting::kDidChangeNotification);
    write(false);
    // Two writes add two values to the initial false; the notification posted while the flag was
    // already true adds none.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    // A later subscriber starts from the value now.
    std::vector<bool> late;
    auto lateToken = sink(PlatformAgnosticAccessibility::voiceOverStatusPublisher(), [&](bool v) { late.push_back(v); });
    EXPECT_EQ(late, std::vector<bool>{false});
}

TEST(ScreenReaderSettingMissing, MissingSchemaReadsFalse) {
    NotificationCenter center;
    ScreenReaderSetting setting(center, "org.example.not-installed");
    EXPECT_FALSE(setting.isAvailable());
    EXPECT_FALSE(setting.isEnabled());
}

}  // namespace platform_agnostic_accessibility_tests
