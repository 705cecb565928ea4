// The gallery as a keyboard and screen-reader user meets it: real keys
// (xdotool) and the accessibility bus read by another process. A push by
// key moves focus into the new screen and a pop brings it back to the
// opener; an async button keeps focus and says it is busy while its task
// runs; progress displays are ranges or busy; the loadable settings toggle
// is a named, focusable stop; and on every page each Tab stop is a named
// control. Skipped without an X display, xdotool, a session bus or a
// window manager.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GalleryPageWindow.h"
#include "GalleryPages.h"
#include "nvk/Clocks.h"
#include "nvk/Duration.h"
#include "nvk/Sleep.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkHost.h"

namespace keyboard_reader_window_tests {

namespace ui = nvk::ui;
using nvk::test::has;
using nvk::test::readBus;
using nvk::test::statesOf;

class KeyboardReaderWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
        if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or no reader";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
    }
    static std::shared_ptr<ui::GtkHost> showPage(const std::string& name) {
        return nvk::gallery::test::showGalleryPage(name, nvk::gallery::test::PageKeyboard::take);
    }
    static bool key(const std::string& name) {
        const bool typed = nvk::test::xdotool({"key", "--clearmodifiers", name});
        ui::runMainLoopUntil([] { return false; }, 0.1);
        return typed;
    }
    // The label of the element the graph holds focused (shown or stood for
    // by an editing widget), or none.
    static std::optional<ui::AccessibilityElement> focused(ui::GtkHost& host) {
        for (const auto& e : host.graph().accessibilityElements(true))
            if (e.isFocused) return e;
        return std::nullopt;
    }
    // Tabs until the control so labelled has focus (at most 40 keys).
    static bool tabTo(ui::GtkHost& host, const std::string& label) {
        for (int i = 0; i < 40; ++i) {
            if (auto e = focused(host); e && e->label == label) return true;
            if (!key("Tab")) return false;
        }
        return false;
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
};

// Reads the bus until the element of that role and title is focused and
// holds (or lacks) a state, at most twenty readings; the last reading.
std::string readUntil(const std::string& role, const std::string& title, const std::string& state, bool wanted = true) {
    std::string tree;
    for (int i = 0; i < 20; ++i) {
        tree = readBus({"until", role + "\t" + title + "\t"});
        const auto s = statesOf(tree, role, title);
        if (has(s, "focused") && has(s, state) == wanted) break;
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    return tree;
}

// The line of the element whose states hold "focused", or "".
std::string focusedLine(const std::string& tree) {
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string c; std::getline(fields, c, '\t');) columns.push_back(c);
        if (columns.size() > 3 && has(columns[3], "focused")) return line;
    }
    return {};
}

TEST_F(KeyboardReaderWindowTests, APushByKeyFocusesTheNewScreenAndAPopGivesFocusBackToTheOpener) {
    auto host = showPage("navigation-dialogs");
    ASSERT_TRUE(host);
    ASSERT_TRUE(tabTo(*host, "Open details"));
    ASSERT_TRUE(key("space"));
    // The details screen has no control of its own: Back takes focus.
    std::string tree = readUntil("AXButton", "Back", "focused");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Back"), "focused")) << tree;
    EXPECT_TRUE(host->graph().showsFocusRing());
    ASSERT_TRUE(key("space"));
    tree = readUntil("AXButton", "Open details", "focused");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Open details"), "focused")) << tree;
    host->close();
}

TEST_F(KeyboardReaderWindowTests, AnAsyncButtonKeepsFocusAndSaysItIsBusyWhileItsTaskRuns) {
    // The task runs until the test lets it end.
    auto release = std::make_shared<bool>(false);
    nvk::gallery::setAsyncButtonTask([release]() -> nvk::Async<void> {
        while (!*release) co_await nvk::sleepUntil(nvk::ContinuousClock::now() + nvk::Duration::milliseconds(20));
    });
    struct Reset {
        ~Reset() { nvk::gallery::setAsyncButtonTask(nullptr); }
    } reset;
    auto host = showPage("tabs-buttons");
    ASSERT_TRUE(host);
    ASSERT_TRUE(tabTo(*host, "Saving"));
    ASSERT_TRUE(key("space"));
    // While the task runs the bus reads the button focused and busy, and
    // its indicator beside it.
    std::string tree = readUntil("AXButton", "Saving", "busy");
    const auto busy = statesOf(tree, "AXButton", "Saving");
    EXPECT_TRUE(has(busy, "focused") && has(busy, "busy")) << tree;
    EXPECT_NE(tree.find("AXProgressIndicator\t\t\tbusy"), std::string::npos) << tree;
    // Idle again once it ends, still focused.
    *release = true;
    tree = readUntil("AXButton", "Saving", "busy", false);
    const auto idle = statesOf(tree, "AXButton", "Saving");
    EXPECT_TRUE(has(idle, "focused") && !has(idle, "busy") && !has(idle, "disabled")) << tree;
    // The keyboard goes on from it.
    ASSERT_TRUE(key("Tab"));
    tree = readUntil("AXButton", "Uploading", "focused");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Uploading"), "focused")) << tree;
    host->close();
}

TEST_F(KeyboardReaderWindowTests, ProgressDisplaysAreRangesOrBusyNamedByTheirLabels) {
    auto host = showPage("theme-progress");
    ASSERT_TRUE(host);
    const std::string tree = readBus({"until", "80% full"});
    struct Case {
        const char* title;
        const char* value;  // "" for a busy one
    };
    for (const Case& c : {Case{"Upload", "0.3"}, Case{"Sync", "0.75"}, Case{"Refresh", ""}, Case{"42% full", "0.42"},
                          Case{"80% full", "0.8"}}) {
        SCOPED_TRACE(c.title);
        const std::string line = nvk::test::busLine(tree, "AXProgressIndicator", c.title);
        ASSERT_FALSE(line.empty()) << tree;
        if (*c.value) {
            EXPECT_EQ(nvk::test::busColumn(tree, "AXProgressIndicator", c.title, 2), c.value) << line;
            EXPECT_EQ(nvk::test::busColumn(tree, "AXProgressIndicator", c.title, 5), "0..1") << line;
        } else {
            EXPECT_TRUE(has(statesOf(tree, "AXProgressIndicator", c.title), "busy")) << line;
        }
    }
    // The theme picker is named by its row, its value the colour, and says it opens a menu.
    EXPECT_EQ(nvk::test::busColumn(tree, "AXButton", "Accent color", 4), "Blue, pop-up menu") << tree;
    host->close();
}

TEST_F(KeyboardReaderWindowTests, TheLoadableSettingsToggleIsAFocusedNamedCheckBox) {
    auto host = showPage("search-settings");
    ASSERT_TRUE(host);
    ASSERT_TRUE(tabTo(*host, "Cancel"));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntil("AXCheckBox", "Sync history", "focused");
    auto states = statesOf(tree, "AXCheckBox", "Sync history");
    EXPECT_TRUE(has(states, "focused") && has(states, "checked")) << tree;
    EXPECT_EQ(nvk::test::busColumn(tree, "AXCheckBox", "Sync history", 4), "on") << tree;
    ASSERT_TRUE(key("space"));
    tree = readUntil("AXCheckBox", "Sync history", "checked", false);
    states = statesOf(tree, "AXCheckBox", "Sync history");
    EXPECT_TRUE(has(states, "focused") && !has(states, "checked")) << tree;
    EXPECT_EQ(nvk::test::busColumn(tree, "AXCheckBox", "Sync history", 4), "off") << tree;
    host->close();
}

// Tab through every page: each stop is a named control, and GTK's focus is
// on the widget that stands for it, not the bare drawing area. The first
// stop of each page is read from the bus too.
TEST_F(KeyboardReaderWindowTests, EveryTabStopOnEveryPageIsANamedControl) {
    using Role = ui::AccessibilityRole;
    static const std::set<Role> controls{Role::button, Role::checkBox, Role::toggle, Role::tab,
                                         Role::link,   Role::textField, Role::textArea};
    int stops = 0;
    for (const auto& page : nvk::gallery::galleryPages()) {
        SCOPED_TRACE(page.name);
        auto host = showPage(page.name);
        ASSERT_TRUE(host);
        std::optional<ui::Rect> first;
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(key("Tab"));
            const auto at = host->graph().focusedFrame();
            if (!at) break;
            // The stop settles (a field's editing widget comes and takes the
            // keyboard from the drawing area) before it is read.
            std::optional<ui::AccessibilityElement> e;
            ui::runMainLoopUntil(
                [&] {
                    return (e = focused(*host)).has_value() &&
                           gtk_root_get_focus(GTK_ROOT(host->window())) != host->drawingArea();
                },
                10);
            // Focus with no element a reader hears is a silent stop.
            if (!e) {
                std::string near;
                for (const auto& x : host->graph().accessibilityElements(true))
                    if (x.frame.contains(at->center()))
                        near += std::string(ui::toString(x.role)) + " '" + x.label + "' hidden " + std::to_string(x.isHidden) +
                                " focusable " + std::to_string(x.isFocusable) + "; ";
                FAIL() << "a silent Tab stop at " << at->minX() << "," << at->minY() << ": " << near;
            }
            if (first && e->frame == *first) break;
            ++stops;
            EXPECT_FALSE(e->label.empty()) << "a nameless " << ui::toString(e->role) << " at stop " << i;
            EXPECT_TRUE(controls.contains(e->role) || e->isSearchField) << e->label << " is a " << ui::toString(e->role);
            EXPECT_NE(gtk_root_get_focus(GTK_ROOT(host->window())), host->drawingArea()) << e->label;
            if (!first) {
                first = e->frame;
                // The focused element on the bus: a named control, not a group.
                std::string tree, line;
                for (int r = 0; r < 10 && line.empty(); ++r) {
                    tree = readBus({"until", "focused"});
                    line = focusedLine(tree);
                }
                const bool named = !line.empty() && !line.starts_with("AXGroup") && line.find("\t\t") != line.find('\t');
                EXPECT_TRUE(named) << tree;
            }
        }
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    EXPECT_GT(stops, 30) << "the pages' controls are reached";
}

}  // namespace keyboard_reader_window_tests
