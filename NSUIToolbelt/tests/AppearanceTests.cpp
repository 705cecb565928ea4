/*
 * Checks how an appearance change travels from the application, a view or the environment to
 * observer views, the reader and the colour scheme modifier, and how the desktop setting reaches
 * the application. Reports wait in the shared main executor, so the tests make a change, run the
 * queue and then compare what was recorded. Tests with a host also call update, which passes
 * environment changes on and rebuilds content after a state write. Tests that darken the shared
 * application set it back to light at the end.
 */
#include "nvk/DesktopAppearance.h"
#include "nvk/MainExecutor.h"
#include "nvk/MatchSystemColorScheme.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/TraitCollectionReader.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Shapes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace nvk;

namespace appearance_tests {

using ObserverView = TraitCollectionObserver::TraitCollectionObserverView;

// Runs the main executor's queue with two probes queued behind what is
// pending now: `first` runs one turn after the pending jobs, `second` a
// turn after anything those jobs queue themselves.
void drainWithProbes(const std::function<void()>& first, const std::function<void()>& second) {
    MainExecutor::shared().enqueue([first, second] {
        first();
        MainExecutor::shared().enqueue(second);
    });
    // Both probes have run when this returns, so they may capture the caller's locals by
    // reference.
    MainExecutor::shared().runUntilIdle();
}

std::vector<std::string> names(const std::vector<NSAppearance>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

TEST(TraitCollectionObserverTests, ReportsEachChangeOneTurnLaterWithItsOwnAppearance) {
    auto view = std::make_shared<ObserverView>();
    std::vector<NSAppearance> reports;
    // The observer is a temporary: updatePlatformView copies its traits and closure into the view,
    // which keeps them after this statement.
    TraitCollectionObserver{{}, [&](const NSAppearance& a) { reports.push_back(a); }}.updatePlatformView(*view);

    // Two changes before the queue runs: two reports, each with the
    // appearance of its own change. An empty trait set filters nothing.
    view->setInheritedAppearance(NSAppearance::darkAqua());
    view->setInheritedAppearance(NSAppearance::aqua());
    EXPECT_TRUE(reports.empty());  // never inside AppKit's callback
    std::size_t seenByProbe = 0;
    // The probe is queued behind both reports. Seeing 2 there shows that neither report took a
    // further turn.
    drainWithProbes([&] { seenByProbe = reports.size(); }, [] {});
    EXPECT_EQ(seenByProbe, 2u);
    EXPECT_EQ(names(reports), (std::vector<std::string>{"NSAppearanceNameDarkAqua", "NSAppearanceNameAqua"}));

    // Setting the same appearance again is no change.
    view->setInheritedAppearance(NSAppearance::aqua());
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(reports.size(), 2u);
}

TEST(TraitCollectionObserverTests, ReleasedViewAndReplacedClosure) {
    int released = 0;
    auto gone = std::make_shared<ObserverView>();
    gone->onTraitCollectionChange = [&](const NSAppearance&) { ++released; };
    gone->setAppearance(NSAppearance::darkAqua());
    // Drops the test's reference while the report is still queued, so the job finds no view to
    // lock and calls nothing.
    gone.reset();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(released, 0);

    // The newest closure at report time is the one called.
    auto view = std::make_shared<ObserverView>();
    int oldCalls = 0, newCalls = 0;
    TraitCollectionObserver{{}, [&](const NSAppearance&) { ++oldCalls; }}.updatePlatformView(*view);
    view->setAppearance(NSAppearance::darkAqua());
    // Replaces the closure after the change but before the queue runs. The queued job reads the
    // closure from the view when it runs, so the one change counts for newCalls and not for
    // oldCalls.
    TraitCollectionObserver{{PlatformAgnosticUITrait::userInterfaceStyle}, [&](const NSAppearance&) { ++newCalls; }}
        .updatePlatformView(*view);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
}

TEST(TraitCollectionObserverTests, ApplicationAppearanceReachesWindowViewsWithoutTheirOwn) {
    auto app = NSApplication::make(NotificationCenter::defaultCenter());
    auto window = NSWindow::make(app);
    auto content = NSView::make({0, 0, 100, 100});
    auto observer = std::make_shared<ObserverView>();
    auto pinned = std::make_shared<ObserverView>();
    // An appearance of its own shields this view from the application's, unlike its sibling.
    pinned->setAppearance(NSAppearance::aqua());
    content->addSubview(observer);
    content->addSubview(pinned);
    window->setContentView(content);
    int followed = 0, pinnedCalls = 0;
    // The sum tells count and kind apart: one dark report gives 1, one light report 100, and one
    // of each 101. The expected 1 therefore means a single, dark report.
    observer->onTraitCollectionChange = [&](const NSAppearance& a) { followed += a.isDarkAppearance() ? 1 : 100; };
    pinned->onTraitCollectionChange = [&](const NSAppearance&) { ++pinnedCalls; };

    app->setEffectiveAppearance(NSAppearance::darkAqua());
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(pinnedCalls, 0);
    // The content view has no appearance of its own either, so the window's scheme follows the
    // application too.
    EXPECT_EQ(contentColorScheme(*window), ui::ColorScheme::dark);
}

// A leaf that records the appearance and colour scheme each build sees.
struct Probe {
    // Shared with the test, which still reads the list after the probe has moved into a view.
    std::shared_ptr<std::vector<std::string>> seen;
    ui::View body(ui::ViewContext& ctx) const {
        // One entry for each build, so the list's size counts the builds and its last entry is the
        // scheme seen most recently.
        seen->push_back(ctx.colorScheme() == ui::ColorScheme::dark ? "dark" : "light");
        return ui::Rectangle();
    }
};

// Starts from a copy of the graph's present environment, so the scheme is the one value that
// differs when it is set again.
ui::EnvironmentValues withScheme(const ui::ViewGraph& graph, ui::ColorScheme scheme) {
    auto env = graph.environment();
    env.set<ui::ColorSchemeKey>(scheme);
    return env;
}

TEST(TraitCollectionReaderTests, FirstBuildInADarkApplicationIsDark) {
    // A destructor restores light even when the ASSERT below leaves the test early. Declared
    // first, it runs after the host has been destroyed.
    struct RestoreLight {
        ~RestoreLight() { NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua()); }
    } restore;
    NSApplication::shared()->setEffectiveAppearance(NSAppearance::darkAqua());
    auto builds = std::make_shared<std::vector<std::string>>();
    TraitCollectionReader reader{{PlatformAgnosticUITrait::userInterfaceStyle}, [builds](const NSAppearance& a) {
                                     builds->push_back(a.name);
                                     return ui::View(ui::Rectangle());
                                 }};
    // A dark application's host is dark (the GTK host follows the application).
    ui::HeadlessHost host(reader, {.size = {40, 40}, .colorScheme = ui::ColorScheme::dark});
    // Has to stop the test, as front() on an empty list is undefined.
    ASSERT_FALSE(builds->empty());
    EXPECT_EQ(builds->front(), "NSAppearanceNameDarkAqua") << "no light first frame";
    MainExecutor::shared().runUntilIdle();
    host.update();
    // Draining the queue and updating again must not bring in a light build later either.
    for (const auto& name : *builds) EXPECT_EQ(name, "NSAppearanceNameDarkAqua");
}

TEST(TraitCollectionReaderTests, RebuildsWithTheReportedAppearanceOneTurnAfterTheChange) {
    auto builds = std::make_shared<std::vector<std::string>>();
    TraitCollectionReader reader{{PlatformAgnosticUITrait::userInterfaceStyle}, [builds](const NSAppearance& a) {
                                     builds->push_back(a.name);
                                     return ui::View(ui::Rectangle());
                                 }};
    ui::HeadlessHost host(reader, {.size = {40, 40}});
    MainExecutor::shared().runUntilIdle();
    host.update();
    // Never changed: built with the drawing appearance, never a stored one.
    EXPECT_EQ(*builds, std::vector<std::string>{"NSAppearanceNameAqua"});

    // The host started light, so the dark scheme is a real change for the observer behind the
    // content. The update below delivers it, and the report then waits in the queue.
    host.graph().setEnvironment(withScheme(host.graph(), ui::ColorScheme::dark));
    host.update();
    std::vector<std::string> afterOneTurn;
    drainWithProbes(
        [&] {
            // The report was queued before this probe and has stored its appearance by now. The
            // update carries out the rebuild, so the list is copied with it included.
            host.update();
            afterOneTurn = *builds;
        },
        [] {});
    // Exactly one build more than before: the environment change alone caused none with the old
    // appearance.
    EXPECT_EQ(afterOneTurn, (std::vector<std::string>{"NSAppearanceNameAqua", "NSAppearanceNameDarkAqua"}));
}

struct MatchFixture : ::testing::Test {
    void SetUp() override {
        // Light is set at both ends, because the shared application's appearance is global state
        // that would otherwise carry over to whatever runs next in the process.
        NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua());
        window = NSWindow::make();
    }
    void TearDown() override {
        window->close();
        NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua());
    }
    std::shared_ptr<NSWindow> window;
};

TEST_F(MatchFixture, FollowsTheKeyWindowTwoTurnsAfterTheChange) {
    // Made while no window is key: light.
    auto seen = std::make_shared<std::vector<std::string>>();
    // With no key window the modifier holds no scheme, and its body falls back to light.
    ui::HeadlessHost host(ui::View(Probe{seen}) | matchSystemColorScheme(), {.size = {40, 40}});
    EXPECT_EQ(seen->back(), "light");

    window->setContentView(NSView::make({0, 0, 10, 10}));
    window->makeKeyAndOrderFront();
    // Two separate changes are needed. This one darkens the key window's content, which the
    // modifier reads; the host's environment below makes the observer report, which prompts that
    // reading.
    NSApplication::shared()->setEffectiveAppearance(NSAppearance::darkAqua());
    // The host follows the desktop: the observer's appearance changes.
    host.graph().setEnvironment(withScheme(host.graph(), ui::ColorScheme::dark));
    host.update();
    EXPECT_EQ(seen->back(), "light");  // the modifier overrides what the content inherits

    std::string afterOneTurn, afterTwoTurns;
    // The queue starts as report, first probe. The report finds dark where no scheme was stored
    // and queues the write, giving first probe, write. The first probe still sees light and queues
    // the second, giving write, second probe, so the second sees dark.
    drainWithProbes(
        [&] {
            host.update();
            afterOneTurn = seen->back();
        },
        [&] {
            host.update();
            afterTwoTurns = seen->back();
        });
    EXPECT_EQ(afterOneTurn, "light");
    EXPECT_EQ(afterTwoTurns, "dark");
}

TEST_F(MatchFixture, UnchangedSchemeWritesNothingAndKeyWindowWithoutContentIsLight) {
    window->setContentView(NSView::make({0, 0, 10, 10}));
    // The window is key before the modifier is made, so light itself is stored. Without that order
    // the stored value would be empty, would differ from light, and would be written.
    window->makeKeyAndOrderFront();
    auto seen = std::make_shared<std::vector<std::string>>();
    ui::HeadlessHost host(ui::View(Probe{seen}) | matchSystemColorScheme(), {.size = {40, 40}});
    // The baseline for the comparison below, since the host has already built the content.
    const auto builds = seen->size();
    // The observer reports, but the key window is still light: no write.
    host.graph().setEnvironment(withScheme(host.graph(), ui::ColorScheme::dark));
    host.update();
    MainExecutor::shared().runUntilIdle();
    host.update();
    // Neither step rebuilds the probe: the modifier's own scheme hides the host's dark one, and
    // the report ends at the comparison without a write.
    EXPECT_EQ(seen->size(), builds);

    auto bare = NSWindow::make();
    // No content view gives no scheme rather than light; light comes from the fallback in the
    // modifier's body.
    EXPECT_EQ(contentColorScheme(*bare), std::nullopt);
    bare->close();
}

TEST(AppearanceNames, IsDarkMatchesDarkAquaOnly) {
    EXPECT_TRUE(isDark(NSAppearance::darkAqua()));
    EXPECT_FALSE(isDark(NSAppearance::aqua()));
    // A dark look under another name does not count: the match must come out as dark Aqua itself.
    EXPECT_FALSE(isDark(NSAppearance{"NSAppearanceNameVibrantDark"}));
}

// The desktop's setting, through GSettings' memory back-end (each test
// runs in its own process, so the user's settings stay out of reach).
TEST(DesktopAppearanceTests, FollowsColorSchemeAndIsLightWithoutTheSchema) {
    // Comes before the first use of GSettings, which picks its default back-end once and keeps it.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    auto app = NSApplication::make(NotificationCenter::defaultCenter());
    {
        // Kept in its own scope, so this object is gone before another one is attached to the same
        // application.
        DesktopAppearance missing(app, "org.example.not-installed");
        EXPECT_FALSE(missing.isAvailable());
        EXPECT_EQ(app->effectiveAppearance(), NSAppearance::aqua());
    }
    auto* source = g_settings_schema_source_get_default();
    // Looked up first because g_settings_new aborts the process when a schema is not installed.
    // TRUE extends the search to the parent sources.
    auto* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "the desktop interface schema is not installed";
    g_settings_schema_unref(schema);

    GSettings* writer = g_settings_new("org.gnome.desktop.interface");
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        std::string(NSApplication::didChangeEffectiveAppearanceNotification), app, [&](const Notification&) { ++posted; });
    DesktopAppearance desktop(app);
    // The application starts light, and each row flips it: dark, light, dark, light. That is why
    // four settings must post four notifications.
    const std::pair<const char*, NSAppearance> cases[] = {{"prefer-dark", NSAppearance::darkAqua()},
                                                           {"prefer-light", NSAppearance::aqua()},
                                                           {"prefer-dark", NSAppearance::darkAqua()},
                                                           {"default", NSAppearance::aqua()}};
    for (const auto& [value, expected] : cases) {
        g_settings_set_string(writer, "color-scheme", value);
        // The setting's change arrives through the main context, so pending events are dispatched
        // before the check. FALSE means the loop ends when nothing is ready instead of blocking.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(app->effectiveAppearance(), expected) << value;
    }
    EXPECT_EQ(posted, 4);
    g_object_unref(writer);
}

}  // namespace appearance_tests
